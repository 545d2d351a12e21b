/*
 * Turns symbol names into glyphs of an icon font and draws them, either straight onto a painter or
 * through a QIcon that renders at the size it is asked for. A draw goes from the name through the
 * table to a code point, then to the font and a laid-out glyph that is kept for the next draw. An
 * unknown name or a missing font leaves the place blank and logs a warning once. The font search
 * runs a single time per process, while laid-out glyphs are cached per thread. The program's own
 * icon is separate and comes from bitmap resources.
 */
#include "ui/looks/Icons.h"

#include "ui/looks/OneLineLayout.h"
#include "ui/looks/Theme.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QIconEngine>
#include <QLoggingCategory>
#include <QMutex>
#include <QPainter>
#include <QSet>
#include <QStandardPaths>
#include <QTextLayout>

#include <array>
#include <memory>

namespace kovra::icons {
namespace {

Q_LOGGING_CATEGORY(lcIcons, "KovraMonitor.icons")

struct Entry {
    const char16_t* symbol;
    char32_t codepoint;
    const char* materialName;
};

// Symbol name -> Material Design icon font glyph (codepoints as in the font's own codepoint table).
constexpr std::array kTable{
    // Header tabs and buttons.
    Entry{u"house.fill", 0xe88a, "home"},
    Entry{u"gauge.with.dots.needle.33percent", 0xe9e4, "speed"},
    Entry{u"timer", 0xe425, "timer"},
    Entry{u"tray", 0xe156, "inbox"},
    Entry{u"doc.on.clipboard", 0xe14f, "content_paste"},
    Entry{u"note.text", 0xf1fc, "sticky_note_2"},
    Entry{u"qrcode", 0xef6b, "qr_code"},
    Entry{u"gearshape", 0xe8b8, "settings"},
    Entry{u"power", 0xe8ac, "power_settings_new"},
    // Battery: the header rounds the level to a quarter.
    Entry{u"battery.0percent", 0xebdc, "battery_0_bar"},
    Entry{u"battery.25percent", 0xebe0, "battery_2_bar"},
    Entry{u"battery.50percent", 0xebdd, "battery_3_bar"},
    Entry{u"battery.75percent", 0xebd4, "battery_5_bar"},
    Entry{u"battery.100percent", 0xe1a4, "battery_full"},
    Entry{u"battery.100percent.bolt", 0xe1a3, "battery_charging_full"},
    // Alerts, phone, transfers.
    Entry{u"exclamationmark.circle", 0xe001, "error_outline"},
    Entry{u"iphone", 0xe32c, "smartphone"},
    Entry{u"xmark.circle.fill", 0xe5c9, "cancel"},
    Entry{u"checkmark.circle.fill", 0xe86c, "check_circle"},
    Entry{u"arrow.up.circle", 0xf182, "arrow_circle_up"},
    Entry{u"arrow.down.circle", 0xf181, "arrow_circle_down"},
    // Music and focus timer.
    Entry{u"music.note", 0xe405, "music_note"},
    Entry{u"play.fill", 0xe037, "play_arrow"},
    Entry{u"pause.fill", 0xe034, "pause"},
    Entry{u"forward.fill", 0xe01f, "fast_forward"},
    Entry{u"backward.fill", 0xe020, "fast_rewind"},
    Entry{u"forward.end.fill", 0xe044, "skip_next"},
    Entry{u"arrow.counterclockwise", 0xe042, "replay"},
    // Clipboard, notes, shelf.
    Entry{u"tray.and.arrow.down", 0xe168, "move_to_inbox"},
    Entry{u"trash", 0xe92e, "delete_outline"},
    Entry{u"text.alignleft", 0xe236, "format_align_left"},
    Entry{u"link", 0xe157, "link"},
    Entry{u"chevron.up", 0xe5ce, "expand_less"},
    Entry{u"chevron.down", 0xe5cf, "expand_more"},
    Entry{u"arrow.uturn.backward", 0xe166, "undo"},
    Entry{u"doc.on.doc", 0xe14d, "content_copy"},
    Entry{u"doc", 0xe24d, "insert_drive_file"},
    Entry{u"sparkles", 0xe65f, "auto_awesome"},
    // Settings window.
    Entry{u"line.3.horizontal", 0xe5d2, "menu"},
    Entry{u"rectangle.topthird.inset.filled", 0xe069, "web_asset"},
};

// Scans the table from the top, so the first of two equal names would win. The pointer leads into
// a constant with static storage and stays valid; null means the name is unknown.
const Entry* find(QStringView symbol)
{
    for (const Entry& entry : kTable)
        if (symbol == QStringView(entry.symbol))
            return &entry;
    return nullptr;
}

// A view asks for the same name at every repaint, so a name is remembered after its first warning.
// The mutex guards the shared set against callers on different threads.
void warnUnknownOnce(QStringView symbol)
{
    static QMutex mutex;
    static QSet<QString> warned;
    QMutexLocker lock(&mutex);
    const QString name = symbol.toString();
    if (!warned.contains(name)) {
        warned.insert(name);
        qCWarning(lcIcons) << "no glyph for symbol" << name;
    }
}

constexpr const char* kFontFile = "fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
constexpr const char* kFontFamily = "Material Icons";

// Registers the font file with Qt once (the system may not have it in its font configuration) and returns
// the family to ask for, or empty when the font is nowhere to be found.
QString loadFamily()
{
    // The initialiser of a local static runs once, even when several threads arrive together. Its
    // result is kept when the search fails too, so a font installed later is noticed only after a
    // restart.
    static const QString family = [] {
        QStringList candidates = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
                                                           QString::fromLatin1(kFontFile));
        // Tried last, for a session whose data directories leave out /usr/share.
        candidates.append(QStringLiteral("/usr/share/") + QString::fromLatin1(kFontFile));
        for (const QString& path : candidates) {
            if (!QFile::exists(path))
                continue;
            const int id = QFontDatabase::addApplicationFont(path);
            // Qt answers -1 for a font it cannot load; the next candidate then gets its turn.
            if (id < 0)
                continue;
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (!families.isEmpty())
                return families.first();
        }
        // The font may still be installed under another path that the system's font configuration
        // knows.
        if (QFontDatabase::families().contains(QString::fromLatin1(kFontFamily)))
            return QString::fromLatin1(kFontFamily);
        qCWarning(lcIcons) << "Material Design icon font not found; icons will be blank";
        return QString();
    }();
    return family;
}

class GlyphIconEngine final : public QIconEngine {
public:
    GlyphIconEngine(QString symbol, QColor color) : m_symbol(std::move(symbol)), m_color(color) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor color = m_color;
        // Scales the colour's own alpha, so an already translucent icon dims as well: 1.0 becomes
        // 0.4 and 0.5 becomes 0.2.
        if (mode == QIcon::Disabled)
            color.setAlphaF(color.alphaF() * 0.4f);
        // The shorter side sets the glyph's size: a 24 by 16 rectangle gets a 16 pixel glyph in
        // its middle.
        icons::paint(*painter, rect, m_symbol, qMin(rect.width(), rect.height()), color);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // Takes `size` as logical pixels: 16 by 16 at scale 2 makes a 32 by 32 pixmap with ratio
        // 2, and the painter below still works in a 16 by 16 rectangle.
        QPixmap pixmap(size * scale);
        pixmap.setDevicePixelRatio(scale);
        // A new pixmap holds undefined pixels until it is filled.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QIconEngine* clone() const override { return new GlyphIconEngine(m_symbol, m_color); }
    QString key() const override { return QStringLiteral("kovra-glyph"); }
    // Asks the table directly, without the warning that glyph() would log.
    bool isNull() override { return !contains(m_symbol); }

private:
    QString m_symbol;
    QColor m_color;
};

}  // namespace

QString glyph(QStringView symbol)
{
    const Entry* entry = find(symbol);
    if (!entry) {
        warnUnknownOnce(symbol);
        return {};
    }
    const char32_t codepoint[] = {entry->codepoint};
    return QString::fromUcs4(codepoint, 1);
}

bool contains(QStringView symbol)
{
    return find(symbol) != nullptr;
}

QStringList symbolNames()
{
    QStringList names;
    names.reserve(qsizetype(kTable.size()));
    for (const Entry& entry : kTable)
        names.append(QString::fromUtf16(entry.symbol));
    return names;
}

QString materialName(QStringView symbol)
{
    const Entry* entry = find(symbol);
    return entry ? QString::fromLatin1(entry->materialName) : QString();
}

// Starts from the system font and swaps the family. When the icon font is missing the system
// family stays, which has no icons at these private-use code points, so check isFontAvailable()
// before drawing.
QFont iconFont(qreal pixels, const QPaintDevice* device)
{
    QFont font = theme::systemFont(pixels, QFont::Normal, device);
    const QString family = loadFamily();
    if (!family.isEmpty())
        font.setFamilies({family});
    // A glyph the icon font lacks must stay blank rather than borrow a letter from another font.
    font.setStyleStrategy(QFont::NoFontMerging);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

bool isFontAvailable()
{
    return !loadFamily().isEmpty();
}

namespace {

// A glyph laid out once: shaping it again for every frame of a fade costs more than drawing it.
struct LaidOutGlyph {
    // Shared rather than unique, because QHash needs values it can copy.
    std::shared_ptr<QTextLayout> layout;
    qreal width = 0;
    qreal ascent = 0;
    qreal descent = 0;
};

// The reference points into this thread's cache, where a later call may insert or clear, so finish
// with it before asking for another glyph.
const LaidOutGlyph& laidOut(const QString& text, const QFont& font, const QPaintDevice* device)
{
    thread_local QHash<QString, LaidOutGlyph> cache;
    // The separator keeps text, font and DPI from running into one another. The DPI is part of the
    // key because layout and metrics are made for the device; no device counts as 0.
    const QString key = text + QChar(0x1f) + font.key() + QChar(0x1f)
        + QString::number(device ? device->logicalDpiY() : 0);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    // The icons in use are a few dozen; a cache grown past that is started afresh.
    if (cache.size() >= 256)
        cache.clear();
    const QFontMetricsF metrics(font, device);
    LaidOutGlyph glyph;
    glyph.layout = oneLineLayout(text, font, device);
    glyph.width = metrics.horizontalAdvance(text);
    glyph.ascent = metrics.ascent();
    glyph.descent = metrics.descent();
    return *cache.insert(key, glyph);
}

}  // namespace

void paint(QPainter& painter, const QRectF& box, QStringView symbol, qreal pixels, const QColor& color)
{
    const QString text = glyph(symbol);
    if (text.isEmpty() || pixels <= 0 || !isFontAvailable())
        return;
    const LaidOutGlyph& shown = laidOut(text, iconFont(pixels, painter.device()), painter.device());
    // Centre the glyph's em square (the icons are designed inside it) rather than its inked bounds, so
    // icons of different shapes sit on one line.
    const QPointF baseline(box.center().x() - shown.width / 2,
                           box.center().y() + (shown.ascent - shown.descent) / 2);
    const QTextLine line = shown.layout->lineAt(0);
    painter.save();
    painter.setPen(color);
    // The layout is placed by its top, not its baseline, hence the subtraction. With the box
    // centred at y 10, ascent 11 and descent 3, the baseline is 14 and the line runs from 3 to 17,
    // centred on 10 again.
    shown.layout->draw(&painter, QPointF(baseline.x(), baseline.y() - line.ascent()));
    painter.restore();
}

// The QIcon takes ownership of the engine.
QIcon icon(const QString& symbol, const QColor& color)
{
    return QIcon(new GlyphIconEngine(symbol, color));
}

QIcon program()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/hicolor/%1x%1/apps/kovra-monitor.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace kovra::icons
