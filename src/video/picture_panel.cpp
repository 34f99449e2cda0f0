/*
 * Lays out wrapped lines of text and paints them, a page at a time, on a dark translucent box.
 * Painting, DrawnLines() and NextPage() each call Arrange() afresh, so they agree on the page
 * without a stored layout, and a resize or font change refits it. The page is just the index
 * m_first: Show() sets it to 0 and NextPage() moves it on by the lines that fitted. Close() only
 * hides the widget; the lines stay until the next Show().
 */
#include "picture_panel.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <climits>

#include "viewer_trace.h"

namespace {

// The text's size follows the picture's: some 27 rows on a 576-line picture.
constexpr int kRowsPerPicture = 27;
constexpr int kWrap = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;

// A 576-pixel height gives 18; the floor of 8 takes over below 288.
int Margin(const QWidget& w) {
    return std::max(8, w.height() / 32);
}

} // namespace

PicturePanel::PicturePanel(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void PicturePanel::Show(const QString& name, std::vector<Line> lines, const QString& nextKey) {
    m_name = name;
    m_nextKey = nextKey;
    m_lines = std::move(lines);
    m_first = 0;
    QStringList texts;
    for (const Line& line : m_lines) {
        texts << line.text;
    }
    TracePanel(texts.join(QStringLiteral(" | ")).toStdString());
    // Read before show(), so replacing the text of a visible panel emits no second
    // ShownChanged(true).
    const bool was = isVisible();
    show();
    raise();
    update();
    if (!was) {
        emit ShownChanged(true);
    }
}

bool PicturePanel::NextPage() {
    const Layout layout = Arrange();
    if (!isVisible() || !layout.cut) {
        return false;
    }
    // Arrange() accepts at least one line before it cuts, so this moves forward and still leaves a
    // line to show.
    m_first += layout.rects.size();
    update();
    return true;
}

bool PicturePanel::Close() {
    if (!isVisible()) {
        return false;
    }
    hide();
    TracePanel("");
    emit ShownChanged(false);
    return true;
}

QString PicturePanel::Ellipsis() const {
    return m_nextKey.isEmpty() ? QStringLiteral("…")
                               : QStringLiteral("… (weiter mit %1)").arg(m_nextKey);
}

QFont PicturePanel::FontFor(const Line& line) const {
    QFont f = font();
    // Integer steps: a height of 576 gives 576 / 27 = 21, then 21 * 4 / 5 = 16 pixels.
    f.setPixelSize(std::max(9, height() / kRowsPerPicture * 4 / 5));
    f.setBold(line.heading);
    return f;
}

PicturePanel::Layout PicturePanel::Arrange() const {
    Layout layout;
    const int margin = Margin(*this);
    const QRect area = rect().adjusted(2 * margin, 2 * margin, -2 * margin, -2 * margin);
    int y = area.top();
    for (std::size_t i = m_first; i < m_lines.size(); ++i) {
        const QFontMetrics metrics(FontFor(m_lines[i]));
        // A heading after other lines gets a little room above it.
        const int gap = m_lines[i].heading && i > m_first ? metrics.height() / 3 : 0;
        // The huge height lets the text wrap as far down as it needs, and halving INT_MAX keeps
        // the sum with y from overflowing. An empty line is measured as a space so that it still
        // takes a row.
        const QRect need =
            metrics.boundingRect(QRect(area.left(), y + gap, area.width(), INT_MAX / 2), kWrap,
                                 m_lines[i].text.isEmpty() ? QStringLiteral(" ") : m_lines[i].text);
        // Room for this line, and for the "…" below it where more lines follow.
        const bool last = i + 1 == m_lines.size();
        const int bottom = need.bottom() + (last ? 0 : metrics.height());
        // A page shows one line at least, however little room there is.
        if (bottom > area.bottom() && i > m_first) {
            layout.cut = true;
            layout.ellipsis = QRect(area.left(), y, area.width(), metrics.height());
            break;
        }
        layout.rects.push_back(need);
        // QRect::bottom() is the last row inside: top 36 and height 20 give 55, so the next line
        // starts at 56.
        y = need.bottom() + 1;
    }
    return layout;
}

QStringList PicturePanel::DrawnLines() const {
    const Layout layout = Arrange();
    QStringList out;
    for (std::size_t i = 0; i < layout.rects.size(); ++i) {
        out << m_lines[m_first + i].text;
    }
    if (layout.cut) {
        out << Ellipsis();
    }
    return out;
}

void PicturePanel::paintEvent(QPaintEvent*) {
    const Layout layout = Arrange();
    QPainter painter(this);
    const int margin = Margin(*this);
    QRect box = rect().adjusted(margin, margin, -margin, -margin);
    // The box ends below the last line drawn.
    int bottom = layout.cut ? layout.ellipsis.bottom() : box.top() + margin;
    for (const QRect& r : layout.rects) {
        bottom = std::max(bottom, r.bottom());
    }
    box.setBottom(std::min(box.bottom(), bottom + margin));
    painter.fillRect(box, QColor(0, 0, 0, 190));
    painter.setPen(Qt::white);
    for (std::size_t i = 0; i < layout.rects.size(); ++i) {
        painter.setFont(FontFor(m_lines[m_first + i]));
        painter.drawText(layout.rects[i], kWrap, m_lines[m_first + i].text);
    }
    if (layout.cut) {
        painter.setFont(FontFor(Line{}));
        painter.drawText(layout.ellipsis, kWrap, Ellipsis());
    }
}
