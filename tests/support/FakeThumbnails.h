#pragma once

#include "system/Thumbnails.h"

#include <QList>
#include <QObject>
#include <QPointer>

namespace kovra::test {

// Thumbnails that arrive when the test says: widget tests decide the order and timing of results that
// real decoding threads would make unpredictable.
class FakeThumbnails : public Thumbnails {
public:
    struct Request {
        QString path;
        QSize pixels;
        QPointer<QObject> context;
        Done done;
    };

    void request(const QString& path, const QSize& pixels, QObject* context, Done done) override
    {
        requests.append({path, pixels, context, std::move(done)});
    }

    // Answers every open request for `path` as the real service would: nothing for a context that went.
    void deliver(const QString& path, const QImage& image)
    {
        for (const Request& request : std::as_const(requests))
            if (request.path == path && request.context)
                request.done(image);
    }

    QList<Request> requests;
};

}  // namespace kovra::test
