// The window's layout: font, size, every control with its place, caption and default, and the
// tab order. Places are in pixels at 96 dots per inch, relative to the control's parent.
#include "app/MainForm.h"

#include "base/MidiMessages.h"
#include "view/LevelGauge.h"
#include "view/PadImage.h"
#include "view/PadView.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int ClientWidth = 617;
constexpr int ClientHeight = 486;
constexpr int CenteringInterval = 10; // ms
constexpr int ControllerRows = 16;    // rows of an open controller list

// Tahoma 8 pt, or a family of near its width: the layout is in fixed pixels, and the wider
// default sans-serif faces would cut the captions short.
QFont WindowFont() {
    for (const char* family : {"Tahoma", "Liberation Sans", "Arimo", "Arial"})
        if (QFontDatabase::hasFamily(QLatin1String(family)))
            return QFont(QLatin1String(family), 8);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

QCheckBox* NewCheck(QWidget* parent, const QString& caption, QRect place, bool checked) {
    auto* box = new QCheckBox(caption, parent);
    box->setGeometry(place);
    box->setChecked(checked);
    return box;
}

// A drop-down list whose open list shows at most maxVisibleItems() rows in every style. Styles
// that open the list over the box (Fusion among them) ignore that count and give the list all
// its rows, up to the height of the screen; this one cuts such a list to the count, keeping the
// selected row over the box as those styles do, and keeps the style's look.
class TRowLimitedList : public QComboBox {
public:
    using QComboBox::QComboBox;

    void showPopup() override {
        QComboBox::showPopup();
        QAbstractItemView* rows = view();
        QWidget* popup = rows->window();
        const int rowHeight = rows->sizeHintForRow(0); // one delegate, one font: rows alike
        if (!popup->isVisible() || count() <= maxVisibleItems() || rowHeight <= 0)
            return;
        const int rowsHeight = maxVisibleItems() * rowHeight;
        if (rows->viewport()->height() <= rowsHeight)
            return;
        // The style's scroll arrows come and go with the height: measure the frame again.
        for (int pass = 0; pass < 4 && rows->viewport()->height() != rowsHeight; ++pass) {
            popup->resize(popup->width(),
                          popup->height() - rows->viewport()->height() + rowsHeight);
            rows->scrollTo(rows->currentIndex(), QAbstractItemView::PositionAtCenter);
            popup->layout()->activate();
        }
        const QRect current = rows->visualRect(rows->currentIndex());
        const int currentTop = rows->viewport()->mapToGlobal(current.topLeft()).y();
        QRect place = popup->geometry();
        place.translate(0, mapToGlobal(QPoint(0, 0)).y() - currentTop);
        const QRect screenArea = screen()->availableGeometry();
        if (place.bottom() > screenArea.bottom())
            place.moveBottom(screenArea.bottom());
        if (place.top() < screenArea.top())
            place.moveTop(screenArea.top());
        popup->move(place.topLeft());
    }
};

QComboBox* NewList(QWidget* parent, QRect place, bool rowLimited = false) {
    QComboBox* list = rowLimited ? new TRowLimitedList(parent) : new QComboBox(parent);
    list->setEditable(false);
    list->setGeometry(place);
    return list;
}

} // namespace

const TAxisGroup TMainForm::AxisGroups[3] = {
    {.Caption = "X Axis",
     .Place = {208, 311, 193, 167},
     .Group = &TMainForm::XAxisGroup,
     .ChannelLabel = &TMainForm::XChannelLabel,
     .Channel = &TMainForm::XChannelCombo,
     .First = &TMainForm::XNoteCheck,
     .Pitch = &TMainForm::XPitchCheck,
     .Control = &TMainForm::XControlCheck,
     .Controller = &TMainForm::XControlCombo,
     .Center = &TMainForm::XCenterCheck,
     .Gauge = &TMainForm::XGauge,
     .FirstCaption = "Note (CLICK)",
     .FirstIsNote = true,
     .FirstChecked = false,
     .PitchChecked = true,
     .ControlChecked = false,
     .Mapping = &TPadMapping::X,
     .Value = &TPadPosition::X,
     .Tuning = &TMainForm::XTuning,
     .Setup = &TSetup::X},
    {.Caption = "Y Axis",
     .Place = {8, 141, 193, 169},
     .Group = &TMainForm::YAxisGroup,
     .ChannelLabel = &TMainForm::YChannelLabel,
     .Channel = &TMainForm::YChannelCombo,
     .First = &TMainForm::YNoteCheck,
     .Pitch = &TMainForm::YPitchCheck,
     .Control = &TMainForm::YControlCheck,
     .Controller = &TMainForm::YControlCombo,
     .Center = &TMainForm::YCenterCheck,
     .Gauge = &TMainForm::YGauge,
     .FirstCaption = "Note (CLICK)",
     .FirstIsNote = true,
     .FirstChecked = false,
     .PitchChecked = false,
     .ControlChecked = true,
     .Mapping = &TPadMapping::Y,
     .Value = &TPadPosition::Y,
     .Tuning = &TMainForm::YTuning,
     .Setup = &TSetup::Y},
    {.Caption = "Z Axis",
     .Place = {8, 311, 193, 167},
     .Group = &TMainForm::ZAxisGroup,
     .ChannelLabel = &TMainForm::ZChannelLabel,
     .Channel = &TMainForm::ZChannelCombo,
     .First = &TMainForm::ZVelocityCheck,
     .Pitch = &TMainForm::ZPitchCheck,
     .Control = &TMainForm::ZControlCheck,
     .Controller = &TMainForm::ZControlCombo,
     .Center = nullptr,
     .Gauge = &TMainForm::ZGauge,
     .FirstCaption = "Velocity",
     .FirstIsNote = false,
     .FirstChecked = true,
     .PitchChecked = false,
     .ControlChecked = false,
     .Mapping = &TPadMapping::Z,
     .Value = &TPadPosition::Z,
     .Tuning = &TMainForm::ZTuning,
     .Setup = &TSetup::Z},
};

void TMainForm::CreateLayout() {
    setWindowTitle(QStringLiteral("Halumo"));
    setFont(WindowFont());
    setFixedSize(ClientWidth, ClientHeight);
    move(0, 0);
    CreateControls();
    SetTabOrder();
}

void TMainForm::CreateControls() {
    MidiEnabledCheck = NewCheck(this, tr("Enable MIDI output:"), {8, 8, 193, 17}, false);
    MidiDeviceCombo = NewList(this, {8, 25, 193, 21});
    MidiAllNotesOffButton = new QPushButton(tr("All Notes &Off"), this);
    MidiAllNotesOffButton->setGeometry(56, 56, 97, 25);
    MidiResetControllersButton = new QPushButton(tr("&Reset Controllers"), this);
    MidiResetControllersButton->setGeometry(56, 96, 97, 25);
    // A focused button takes Enter and presses itself.
    MidiAllNotesOffButton->setAutoDefault(true);
    MidiResetControllersButton->setAutoDefault(true);

    PadImage = new TPadImage(this);
    PadImage->setGeometry(208, 8, PadWidth, PadHeight);

    PadEnabledCheck = NewCheck(this, tr("Enable pad (ENTER/ESC)"), {416, 317, 193, 17}, false);
    QFont bold = PadEnabledCheck->font();
    bold.setBold(true);
    PadEnabledCheck->setFont(bold);
    PadSynCheck =
        NewCheck(this, QStringLiteral("Use Synaptics TouchPad\u2122"), {416, 341, 193, 17}, true);
    PadRelativeCheck = NewCheck(this, tr("Relative"), {416, 365, 193, 17}, true);
    // In the panel's free space, below "Relative" and above the two labels.
    MoreButton = new QPushButton(tr("More\u2026"), this);
    MoreButton->setGeometry(464, 397, 97, 25);
    MoreButton->setAutoDefault(true);

    for (const TAxisGroup& axis : AxisGroups) {
        this->*axis.Group = new QGroupBox(tr(axis.Caption), this);
        (this->*axis.Group)->setGeometry(axis.Place);
    }
    for (const TAxisGroup& axis : AxisGroups)
        CreateAxisGroup(axis);

    Label1 = new QLabel(tr("Enter or a click on the pad: play"), this);
    Label1->setGeometry(416, 437, 193, 17);
    Label2 = new QLabel(tr("Escape or the right button: stop"), this);
    Label2->setGeometry(416, 461, 193, 17);
    for (QLabel* label : {Label1, Label2})
        label->setAlignment(Qt::AlignCenter);

    PadCenteringTimer = new QTimer(this);
    PadCenteringTimer->setInterval(CenteringInterval);
    PadCenteringTimer->setTimerType(Qt::PreciseTimer);
    PadCenteringTimer->start();
}

void TMainForm::CreateAxisGroup(const TAxisGroup& axis) {
    QGroupBox* group = this->*axis.Group;
    QLabel* channelLabel = this->*axis.ChannelLabel = new QLabel(tr("MIDI channel:"), group);
    channelLabel->setGeometry(8, 19, 67, 13);
    QComboBox* channel = this->*axis.Channel = NewList(group, {104, 16, 49, 21});
    for (int i = 1; i <= MidiChannels; ++i)
        channel->addItem(QString::number(i));
    channel->setCurrentIndex(0);
    QCheckBox* first = this->*axis.First = NewCheck(group, tr(axis.FirstCaption), {8, 40, 81, 17},
                                                    axis.FirstChecked);
    // Where the face is wider than Tahoma, let the caption use the gap before "Pitch wheel".
    first->resize(std::clamp(first->sizeHint().width(), 81, 104 - 8 - 2), 17);
    this->*axis.Pitch = NewCheck(group, tr("Pitch wheel"), {104, 40, 81, 17}, axis.PitchChecked);
    this->*axis.Control =
        NewCheck(group, tr("Control change:"), {8, 56, 137, 17}, axis.ControlChecked);
    this->*axis.Controller = NewList(group, {8, 73, 177, 21}, true);
    (this->*axis.Controller)->setMaxVisibleItems(ControllerRows);
    if (axis.Center)
        this->*axis.Center = NewCheck(group, tr("Center"), {8, 104, 81, 17}, false);
    TLevelGauge* gauge = this->*axis.Gauge = new TLevelGauge(group);
    gauge->setGeometry(8, 136, 177, 20);
    gauge->setRange(0, MidiDataMax);
    gauge->setValue(0);
}

void TMainForm::SetTabOrder() {
    // PadEnabledCheck first; then the X, Y and Z groups with their controls; then the panel.
    QList<QWidget*> chain{PadEnabledCheck};
    for (const TAxisGroup& axis : AxisGroups) {
        chain << this->*axis.Channel << this->*axis.First << this->*axis.Pitch
              << this->*axis.Control << this->*axis.Controller;
        if (axis.Center)
            chain << this->*axis.Center;
    }
    chain << MidiEnabledCheck << MidiDeviceCombo << MidiAllNotesOffButton
          << MidiResetControllersButton << PadSynCheck << PadRelativeCheck << MoreButton;
    for (qsizetype i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);
    PadImage->setFocusPolicy(Qt::NoFocus);
    for (const TAxisGroup& axis : AxisGroups)
        (this->*axis.Gauge)->setFocusPolicy(Qt::NoFocus);
}
