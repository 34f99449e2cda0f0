#include "player_window.h"

#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>

#include "command_button.h"
#include "fonts.h"
#include "interval_timer.h"
#include "key_bindings.h"
#include "position_slider.h"
#include "rgb_color.h"
#include "text_label.h"

namespace {

// The bottom row, in pixels. Each control starts one pixel before the right edge of its left
// neighbour, so neighbours overlap by a pixel and the row has no gap; the time displays' frame
// reaches one pixel past the window's right edge.
constexpr int kRowTop = 576;
constexpr int kRowHeight = 33;
constexpr int kButtonWidth = 33;
constexpr int kOpenButtonWidth = 41;
constexpr QRect kSliderArea{168, kRowTop, 401, kRowHeight};
constexpr QRect kTimeDisplaysArea{568, kRowTop, 153, kRowHeight};

// Inside the time displays' frame, relative to the area within its border.
constexpr QRect kPositionCaptionArea{8, 0, 57, 17};
constexpr QRect kLengthCaptionArea{80, 0, 65, 17};
constexpr QRect kPositionArea{8, 10, 65, 17};
constexpr QRect kLengthArea{80, 10, 65, 17};

constexpr qreal kCaptionPointSize = 6.75;
constexpr qreal kTimePointSize = 9;
constexpr int kTimerIntervalMs = 1000;

} // namespace

PlayerWindow::PlayerWindow(QWidget* video, DvbPlayer& player, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_player(player), m_video(video) {
    setObjectName(QStringLiteral("Form1"));
    setFixedSize(kClientSize);
    QIcon icon;
    icon.addFile(QStringLiteral(":/pictures/eye_16.png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/pictures/eye_32.png"), QSize(32, 32));
    setWindowIcon(icon);

    m_video->setParent(this);
    m_video->setObjectName(QStringLiteral("AsDVBPlayer"));
    m_video->setGeometry(kVideoArea);

    // Created left to right: of two overlapping neighbours the right one is drawn on top.
    m_play = AddButton("ComPlay", CommandButton::Look::Graphical, 0, kButtonWidth);
    m_play->SetSymbol(CommandButton::Symbol::RightTriangle);
    m_pause = AddButton("ComPause", CommandButton::Look::Graphical, 32, kButtonWidth);
    m_pause->setText(QStringLiteral("II"));
    m_pause->setFont(ArialBlackFont(14.25));
    m_stop = AddButton("ComStop", CommandButton::Look::Graphical, 64, kButtonWidth);
    m_stop->SetSymbol(CommandButton::Symbol::Square);
    m_open = AddButton("ComOpen", CommandButton::Look::Graphical, 96, kOpenButtonWidth);
    m_open->SetPicture(QPixmap(QStringLiteral(":/pictures/folder_32.png")));
    m_info = AddButton("ComInfo", CommandButton::Look::Standard, 136, kButtonWidth);
    m_info->setText(QStringLiteral("?"));
    m_info->setFont(ArialFont(12, QFont::Bold));

    m_slider = new PositionSlider(this);
    m_slider->setObjectName(QStringLiteral("Slider1"));
    m_slider->setGeometry(kSliderArea);

    BuildTimeDisplays();

    m_timer = new IntervalTimer(kTimerIntervalMs, this);
    m_timer->setObjectName(QStringLiteral("TimerPlayback"));

    SetTabChain();
    // The video is first in the tab order and holds the focus when the window opens, so that
    // Space goes to the window rather than to a button.
    m_video->setFocus(Qt::OtherFocusReason);
    SetCaption(Form1::kProgramName);
    CentreOnScreen();
}

CommandButton* PlayerWindow::AddButton(const char* name, CommandButton::Look look, int left,
                                       int width) {
    auto* button = new CommandButton(look, this);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(left, kRowTop, width, kRowHeight);
    // A click leaves the focus where it was (on the video), so a following Space goes to the
    // window rather than clicking the button again; Tab still reaches every button.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

void PlayerWindow::BuildTimeDisplays() {
    m_container = new QFrame(this);
    m_container->setObjectName(QStringLiteral("ContLaufzeit"));
    m_container->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    m_container->setGeometry(kTimeDisplaysArea);
    QPalette face = m_container->palette();
    face.setColor(QPalette::Window, ToQColor(DesktopButtonFace()));
    m_container->setPalette(face);
    m_container->setAutoFillBackground(true);
    const QPoint inner = m_container->contentsRect().topLeft();

    auto caption = [&](const char* name, const QString& text, const QRect& area) {
        auto* label = new QLabel(text, m_container);
        label->setObjectName(QString::fromUtf8(name));
        label->setFont(ArialFont(kCaptionPointSize));
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setGeometry(area.translated(inner));
        return label;
    };
    m_positionCaption = caption("Label1", QStringLiteral("Position"), kPositionCaptionArea);
    m_lengthCaption = caption("Label2", QStringLiteral("Gesamtlänge"), kLengthCaptionArea);

    // Created after the caption labels, so that they cover the captions' lower part.
    auto display = [&](const char* name, const QRect& area) {
        auto* label = new TextLabel(m_container);
        label->setObjectName(QString::fromUtf8(name));
        label->setFont(CourierNewFont(kTimePointSize, QFont::Bold));
        label->setAlignment(Qt::AlignCenter);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setLineWidth(1);
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, ToQColor(colors::kTimeBackground));
        label->setPalette(palette);
        label->setAutoFillBackground(true);
        label->setGeometry(area.translated(inner));
        return label;
    };
    m_position = display("LabAktPos", kPositionArea);
    m_length = display("LabGesamtlänge", kLengthArea);
}

void PlayerWindow::SetTabChain() {
    // The labels and their frame take no focus, so they drop out of the window's tab order.
    QWidget* const unfocused[] = {m_container, m_length, m_position, m_positionCaption,
                                  m_lengthCaption};
    for (QWidget* widget : unfocused) {
        widget->setFocusPolicy(Qt::NoFocus);
    }
    m_video->setFocusPolicy(Qt::StrongFocus);
    QWidget* const order[] = {m_video,           m_container,     m_length, m_position,
                              m_positionCaption, m_lengthCaption, m_slider, m_play,
                              m_pause,           m_stop,          m_info,   m_open};
    QWidget* previous = nullptr;
    for (QWidget* widget : order) {
        if (widget->focusPolicy() == Qt::NoFocus) {
            continue;
        }
        if (previous) {
            setTabOrder(previous, widget);
        }
        previous = widget;
    }
}

void PlayerWindow::keyPressEvent(QKeyEvent* event) {
    // What the video and the slider leave unhandled comes here (a focused button takes its keys).
    const KeyBinding* binding = event->modifiers() == Qt::NoModifier
                                    ? FindNamedKey(event->key(), kOnVideo | kOnSlider)
                                    : nullptr;
    if (binding && binding->command.kind == KeyCommand::Kind::PlayPause) {
        // A held key counts once.
        if (!event->isAutoRepeat() && m_space) {
            m_space();
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PlayerWindow::SetCaption(const std::string& text) {
    m_caption = text;
    // "[*]" in a window title is Qt's placeholder for the modified mark; doubled it is literal.
    QString title = QString::fromStdString(text);
    title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    setWindowTitle(title);
}

Form1Controls PlayerWindow::Controls(Platform& platform) {
    return Form1Controls{*this,     *this,    m_player, *m_play,   *m_pause,
                         *m_stop,   *m_open,  *m_info,  *m_slider, *m_position,
                         *m_length, *m_timer, m_dialog, m_box,     platform};
}

void PlayerWindow::CentreOnScreen() {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    QRect frame(QPoint(), kClientSize);
    frame.moveCenter(screen->availableGeometry().center());
    setGeometry(frame);
}
