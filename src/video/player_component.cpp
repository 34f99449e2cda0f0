#include "player_component.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <string>

#include "full_screen_toggle.h"
#include "gl_video_view.h"
#include "picture_panel.h"
#include "sw_video_view.h"
#include "video_keys.h"
#include "viewer_trace.h"

namespace {

// Whole seconds as hh:mm:ss, as the window shows times.
std::string TimeText(double seconds) {
    const auto whole = static_cast<long long>(std::max(0.0, seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
    return text;
}

} // namespace

PlayerComponent::PlayerComponent(QWidget* parent) : PlayerComponent(ChooseVideoPath(), parent) {}

PlayerComponent::PlayerComponent(VideoPath path, QWidget* parent)
    : QWidget(parent), m_path(path), m_fullScreen(new FullScreenToggle(this)) {
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    CreateView();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_viewWidget);

    m_notice = new QLabel(this);
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->setWordWrap(true);
    m_notice->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette white = m_notice->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    m_notice->setPalette(white);
    QFont font = m_notice->font();
    font.setPixelSize(22);
    font.setBold(true);
    m_notice->setFont(font);
    m_notice->hide();
    m_panel = new PicturePanel(this);
    // In full screen Esc closes what lies over the picture, then leaves the teletext, before it
    // leaves full screen.
    m_fullScreen->SetFirstEscape([this] {
        if (m_panel->Close()) {
            return true;
        }
        const KeyBinding* binding = FindNamedKey(static_cast<int>(Key::Named::Escape), kInTeletext);
        return m_player.TeletextShown() && binding && Run(binding->command, false, -1);
    });
    connect(&m_player, &MpvPlayer::ProgrammeInfo, this, [this](const std::vector<InfoLine>& lines) {
        // Only for the ask that is still open: the viewer may have moved on.
        if (!m_programmeAsked) {
            return;
        }
        m_programmeAsked = false;
        std::vector<PicturePanel::Line> panel;
        for (const InfoLine& line : lines) {
            panel.push_back({QString::fromStdString(line.text), line.heading});
        }
        m_panel->Show(QStringLiteral("programme"), std::move(panel));
    });
    // The message waits under a panel: the two would write over each other.
    connect(m_panel, &PicturePanel::ShownChanged, this,
            [this](bool shown) { m_notice->setVisible(!shown && !m_notice->text().isEmpty()); });
    connect(&m_player, &MpvPlayer::LoadFailed, this, [this](const QString& reason) {
        CloseProgrammeInfo();
        m_notice->setText(reason);
        TraceMessage(reason.toStdString());
        m_notice->setGeometry(rect());
        m_notice->raise();
        m_notice->setVisible(m_panel->Shown().isEmpty());
        // A recording of tables alone (no picture, no sound) shows what they tell at once: it
        // is all there is to see of it.
        if (m_player.TablesOnly()) {
            ToggleProgrammeInfo();
        }
    });
    connect(&m_player, &MpvPlayer::LoadedChanged, this, [this](bool loaded) {
        if (loaded) {
            CloseProgrammeInfo();
            m_notice->hide();
            m_notice->clear();
        }
    });
}

QString PlayerComponent::Notice() const {
    return m_notice->text();
}

void PlayerComponent::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_notice->setGeometry(rect());
    m_panel->setGeometry(rect());
}

PlayerComponent::~PlayerComponent() = default;

void PlayerComponent::CreateView() {
    if (!m_player.Core()) {
        // libmpv could not be set up: the window works on around a black area.
        m_viewWidget = new QWidget(this);
        return;
    }
    if (m_path == VideoPath::OpenGl) {
        // Qt's and Mesa's shader caches would write under $HOME/.cache; the program writes no
        // files. Effective for contexts created from now on.
        qputenv("QT_DISABLE_SHADER_DISK_CACHE", "1");
        qputenv("MESA_SHADER_CACHE_DISABLE", "true");
        auto* view = new GlVideoView(m_player, this);
        m_viewWidget = view;
        m_view = view;
    } else {
        auto* view = new SwVideoView(m_player, this);
        m_viewWidget = view;
        m_view = view;
    }
    // Clicks on the video reach this widget.
    m_viewWidget->setAttribute(Qt::WA_TransparentForMouseEvents);
}

DvbPlayer& PlayerComponent::Player() {
    return m_player;
}

QImage PlayerComponent::GrabVideo() {
    return m_view ? m_view->GrabVideo() : QImage();
}

std::uint64_t PlayerComponent::FramesShown() const {
    return m_view ? m_view->FramesShown() : 0;
}

bool PlayerComponent::IsVideoFullScreen() const {
    return m_fullScreen->Active();
}

void PlayerComponent::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_fullScreen->Toggle();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void PlayerComponent::mouseDoubleClickEvent(QMouseEvent* event) {
    // The press before it has toggled already; a double click is not two toggles.
    event->accept();
}

void PlayerComponent::keyPressEvent(QKeyEvent* event) {
    const KeyBinding* binding = VideoKeyBinding(*event, m_player.TeletextShown());
    if (!binding || !Run(binding->command, event->isAutoRepeat(), TypedDigit(*event))) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

bool PlayerComponent::Run(const KeyCommand& command, bool repeated, int digit) {
    using Kind = KeyCommand::Kind;
    switch (command.kind) {
    case Kind::Viewer:
        m_player.Run(command.viewer);
        return true;
    case Kind::TeletextDigit:
        // A held key types its digit once.
        if (!repeated) {
            m_player.TypeTeletextDigit(digit);
        }
        return true;
    case Kind::ToggleFullScreen:
        // Like a click, which a held key does not repeat.
        if (!repeated) {
            m_fullScreen->Toggle();
        }
        return true;
    case Kind::Seek:
    case Kind::SeekToStart:
    case Kind::SeekToEnd:
        Seek(command);
        return true;
    case Kind::ShowKeys:
        if (!repeated) {
            ToggleKeyTable();
        }
        return true;
    case Kind::NextService:
        if (!repeated) {
            m_player.NextService();
        }
        return true;
    case Kind::Programme:
        m_player.JumpProgramme(command.amount);
        return true;
    case Kind::ShowProgramme:
        if (!repeated) {
            ToggleProgrammeInfo();
        }
        return true;
    case Kind::ClosePanel:
        return m_panel->Close();
    default:
        // The window's (Space goes on to it) or another control's.
        return false;
    }
}

void PlayerComponent::Seek(const KeyCommand& command) {
    if (m_player.PlayState() != 1) {
        return;
    }
    double target = 0.0;
    if (command.kind == KeyCommand::Kind::Seek) {
        target = m_player.Position() + command.amount;
    } else if (command.kind == KeyCommand::Kind::SeekToEnd) {
        target = m_player.Duration();
    }
    // The player keeps the target within the recording and gives it as the position at once.
    m_player.Position(target);
    m_player.Say("Position " + TimeText(m_player.Position()) + " / " +
                 TimeText(m_player.Duration()));
}

void PlayerComponent::wheelEvent(QWheelEvent* event) {
    // One notch is 15 degrees, 120 eighths.
    constexpr int kNotch = 120;
    m_wheelAngle += event->angleDelta().y();
    while (m_wheelAngle >= kNotch || m_wheelAngle <= -kNotch) {
        const int direction = m_wheelAngle > 0 ? 1 : -1;
        m_player.Run(VideoWheel(direction));
        m_wheelAngle -= direction * kNotch;
    }
    event->accept();
}

QString PlayerComponent::PanelShown() const {
    return m_panel->Shown();
}

QStringList PlayerComponent::PanelLines() const {
    return m_panel->DrawnLines();
}

void PlayerComponent::ToggleKeyTable() {
    m_programmeAsked = false;
    const QString name = QStringLiteral("keys");
    if (m_panel->Shown() == name) {
        if (!m_panel->NextPage()) {
            m_panel->Close();
        }
        return;
    }
    std::vector<PicturePanel::Line> lines;
    lines.push_back({QStringLiteral("Tasten (Esc schließt diese Übersicht)"), true});
    for (KeyPlace place : kKeyPlaces) {
        lines.push_back({QString::fromStdString(KeyPlaceName(place, KeyWording::German)), true});
        for (const KeyBinding& binding : KeyBindings()) {
            if ((binding.places & place) != 0) {
                lines.push_back({QString::fromStdString(KeyLabel(binding, KeyWording::German) +
                                                        ": " + binding.german)});
            }
        }
    }
    m_panel->Show(name, std::move(lines), QStringLiteral("h"));
}

void PlayerComponent::CloseProgrammeInfo() {
    // It told of the recording before.
    m_programmeAsked = false;
    if (m_panel->Shown() == QStringLiteral("programme")) {
        m_panel->Close();
    }
}

void PlayerComponent::ToggleProgrammeInfo() {
    if (m_panel->Shown() == QStringLiteral("programme")) {
        m_panel->Close();
        return;
    }
    // The engine gathers it (the recording's tables are its); the panel opens on the answer.
    m_programmeAsked = true;
    m_player.AskProgrammeInfo();
}
