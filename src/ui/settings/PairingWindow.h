#pragma once

#include <QDateTime>
#include <QWidget>

#include <functional>

namespace kovra {

class PhoneLink;
class PhoneLinkSection;
class Settings;

// The "Pair phone" window: the phone-link section alone, on the form's own dark background.
class PairingWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kSize{440, 460};

    PairingWindow(PhoneLink& link, Settings& settings, std::function<QDateTime()> now = QDateTime::currentDateTime,
                  QWidget* parent = nullptr);

    PhoneLinkSection* section() const { return m_section; }

private:
    PhoneLinkSection* m_section = nullptr;
};

}  // namespace kovra
