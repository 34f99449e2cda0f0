#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

/// A panel of text over the picture that stays until the viewer closes it: the table of keys,
/// the programme information. Drawn by the window itself, so it shows whether or not a picture
/// plays, and scales with the video area, in the window and in full screen alike. Lines wrap
/// inside the picture; where more come than fit, the page ends with "… (weiter mit <key>)" after
/// the last that fits, and NextPage() turns to the rest: it never runs past the picture, nor
/// over the window's bottom row.
class PicturePanel : public QWidget {
    Q_OBJECT
  public:
    struct Line {
        QString text;
        bool heading = false;
    };

    explicit PicturePanel(QWidget* parent);

    /// Shows `lines` under the name `name` (what it is: "keys", "programme"), over what was
    /// shown before.
    void Show(const QString& name, std::vector<Line> lines, const QString& nextKey = {});
    /// Turns to the next page; false (and nothing changes) on the last.
    bool NextPage();
    /// Takes the panel away; false when none was shown.
    bool Close();
    /// The name of the panel shown; empty while none is.
    QString Shown() const { return isVisible() ? m_name : QString(); }
    /// The lines as drawn: those that fit, "…" after the last where more did not.
    QStringList DrawnLines() const;

  signals:
    /// The panel came onto the picture (true) or left it.
    void ShownChanged(bool shown);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    struct Layout {
        std::vector<QRect> rects; // of the lines drawn, in order
        bool cut = false;
        QRect ellipsis;
    };
    Layout Arrange() const;
    QFont FontFor(const Line& line) const;
    QString Ellipsis() const;

    QString m_name;
    QString m_nextKey;
    std::vector<Line> m_lines;
    std::size_t m_first = 0; // the first line of the page shown
};
