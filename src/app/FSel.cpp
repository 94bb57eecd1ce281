#include "app/FSel.h"

#include <QIcon>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QVariant>

#include "app/CentreOnScreen.h"
#include "app/EnterClicks.h"
#include "app/HandlerGuard.h"
#include "app/WindowFont.h"
#include "app/models/DataSetModel.h"
#include "app/widgets/DBGrid.h"
#include "app/widgets/Panel.h"

namespace {

// The window's outer 510 x 328 less a 4-pixel frame and a 19-pixel caption.
constexpr int kClientWidth = 502;
constexpr int kClientHeight = 301;
constexpr int kTopPanelHeight = 33;
constexpr int kBottomPanelHeight = 37;

constexpr QRect kChoose{332, 6, 83, 25};
constexpr QRect kExit{423, 6, 75, 25};

dvk::app::Panel* makePanel(QWidget* parent, const char* name, int height)
{
    auto* panel = new dvk::app::Panel(QSize(kClientWidth, height), parent);
    panel->setObjectName(QLatin1String(name));
    return panel;
}

// The picker opens again and again; a standard icon decodes its image anew each time it is
// made, so each is made once and kept on the style it came from.
QIcon glyphIcon(QStyle* style, QStyle::StandardPixmap glyph)
{
    const QByteArray key = "dvkGlyph" + QByteArray::number(static_cast<int>(glyph));
    const QVariant kept = style->property(key.constData());
    if (kept.canConvert<QIcon>()) return kept.value<QIcon>();
    QIcon icon = style->standardIcon(glyph);
    style->setProperty(key.constData(), QVariant::fromValue(icon));
    return icon;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption,
                        QStyle::StandardPixmap glyph)
{
    auto* button = new QPushButton(glyphIcon(parent->style(), glyph), caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setIconSize(QSize(16, 16));
    // Neither is the default or the cancel button: Enter elsewhere and Escape leave them alone.
    button->setAutoDefault(false);
    button->setDefault(false);
    dvk::app::clickOnEnter(button);
    return button;
}

}  // namespace

TSelFRM::TSelFRM(QWidget* owner, const dvk::text::FormatSettings& formats)
    : QDialog(owner),
      ClientDataSet1("ClientDataSet1", formats),
      DataSource1(std::make_unique<dvk::app::DataSetModel>(ClientDataSet1))
{
    setObjectName(QStringLiteral("SelFRM"));
    setWindowTitle(QStringLiteral("SelFRM"));
    setFont(dvk::app::windowFont());
    DataSource1->setObjectName(QStringLiteral("DataSource1"));
    buildLayout();
    resize(kClientWidth, kClientHeight);
}

TSelFRM::~TSelFRM()
{
    // The grid is a child and outlives our members; let it drop the model first.
    DBGrid1->setDataSource(nullptr);
}

void TSelFRM::buildLayout()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel1 = makePanel(this, "Panel1", kTopPanelHeight);
    Panel1->setFixedHeight(kTopPanelHeight);

    Panel3 = makePanel(this, "Panel3", kClientHeight - kTopPanelHeight - kBottomPanelHeight);
    auto* middle = new QVBoxLayout(Panel3);
    middle->setContentsMargins(0, 0, 0, 0);
    DBGrid1 = new dvk::app::DBGrid(Panel3);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setAccessibleName(QStringLiteral("Εγγραφές"));
    DBGrid1->setDataSource(DataSource1.get());
    middle->addWidget(DBGrid1);

    Panel2 = makePanel(this, "Panel2", kBottomPanelHeight);
    Panel2->setFixedHeight(kBottomPanelHeight);
    BitBtn1 = makeButton(Panel2, "BitBtn1", QStringLiteral("Επιλογή"), QStyle::SP_DialogOkButton);
    BitBtn2 = makeButton(Panel2, "BitBtn2", QStringLiteral("Εξοδος"), QStyle::SP_DialogCloseButton);
    Panel2->place(BitBtn1, kChoose, dvk::app::AnchorTop | dvk::app::AnchorRight);
    Panel2->place(BitBtn2, kExit, dvk::app::AnchorTop | dvk::app::AnchorRight);

    layout->addWidget(Panel1);
    layout->addWidget(Panel3, 1);
    layout->addWidget(Panel2);

    setTabOrder(BitBtn2, BitBtn1);
    setTabOrder(BitBtn1, DBGrid1);
    // The grid starts with the focus, so typing searches at once.
    DBGrid1->setFocus();

    connect(BitBtn1, &QPushButton::clicked, this, &TSelFRM::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TSelFRM::BitBtn2Click);
    connect(DBGrid1, &dvk::app::DBGrid::dblClick, this, &TSelFRM::DBGrid1DblClick);
}

void TSelFRM::setGuard(const dvk::app::HandlerGuard& guard)
{
    DBGrid1->setGuard(guard.forOwner(this));
}

void TSelFRM::BitBtn1Click()
{
    accept();
}

void TSelFRM::BitBtn2Click()
{
    reject();
}

void TSelFRM::DBGrid1DblClick()
{
    accept();
}

void TSelFRM::keyPressEvent(QKeyEvent* event)
{
    // A dialog rejects on Escape by default; this window has no cancel button.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TSelFRM::showEvent(QShowEvent* event)
{
    if (!centred_) {
        centred_ = true;
        dvk::app::centreFrameOnScreen(*this);
    }
    QDialog::showEvent(event);
}
