#include "RemoteEditSaveReviewSheet.h"

#include "BusySpinner.h"
#include "ElidingLabel.h"
#include "Icons.h"
#include "NamedColors.h"
#include "PlainTextLabel.h"
#include "RemoteEditSaveReview.h"
#include "RoundedPanel.h"
#include "SegmentedControl.h"
#include "TextColor.h"
#include "TextStyle.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr QSize sheetSize(740, 480);
constexpr int padding = 20;
constexpr int spacing = 12;

QLabel *symbolLabel(const QString &symbol, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(Icons::symbol(symbol).pixmap(14, 14));
    return label;
}

} // namespace

RemoteEditSaveReviewSheet::RemoteEditSaveReviewSheet(RemoteEditSaveReview *review, QWidget *parent)
    : QDialog(parent)
    , m_review(review)
{
    review->setParent(this);
    setWindowTitle(u"保存前检查"_s);
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetSize);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);

    auto *title = new QLabel(u"保存前检查"_s, this);
    TextStyle::makeTitle(title, TextStyle::TitleLevel::sheet);
    layout->addWidget(title);
    auto *path = new ElidingLabel(review->path(), Qt::ElideMiddle, this);
    path->setFont(TextStyle::captionFont(QFontDatabase::systemFont(QFontDatabase::FixedFont)));
    layout->addWidget(path);
    layout->addWidget(buildConflictNotice());
    m_legend = new QLabel(u"− 为旧版本行号，+ 为草稿行号。"_s, this);
    TextStyle::setSecondary(m_legend);
    layout->addWidget(m_legend);
    layout->addWidget(buildComparison(), 1);
    layout->addWidget(buildErrorRow());
    layout->addLayout(buildButtonRow());

    connect(m_review, &RemoteEditSaveReview::changed, this, &RemoteEditSaveReviewSheet::refresh);
    refresh();
}

// The warning that the file changed on the server, with the choice of what
// to compare the draft with.
QWidget *RemoteEditSaveReviewSheet::buildConflictNotice()
{
    m_conflict = new QWidget(this);
    auto *conflict = new QVBoxLayout(m_conflict);
    conflict->setContentsMargins(0, 0, 0, 0);
    conflict->setSpacing(spacing);
    auto *warningRow = new QHBoxLayout;
    warningRow->addWidget(symbolLabel(u"exclamationmark.triangle.fill"_s, m_conflict));
    auto *warning = new QLabel(u"远程内容和打开时不同。请核对将被替换的行，或返回编辑保留草稿。"_s, m_conflict);
    warning->setWordWrap(true);
    TextColor::set(warning, NamedColors::orange());
    warningRow->addWidget(warning, 1);
    conflict->addLayout(warningRow);
    auto *pickerRow = new QHBoxLayout;
    pickerRow->addWidget(new QLabel(u"比较"_s, m_conflict));
    m_picker = new SegmentedControl(m_conflict);
    m_picker->addSegment(u"最新远程 → 草稿"_s, {}, u"latestSegment"_s);
    m_picker->addSegment(u"打开时 → 草稿"_s, {}, u"openedSegment"_s);
    m_picker->setCurrentIndex(0);
    pickerRow->addWidget(m_picker);
    pickerRow->addStretch(1);
    conflict->addLayout(pickerRow);
    connect(m_picker, &SegmentedControl::currentIndexChanged, this,
            [this](int index) { m_review->setInspectingMyEdits(index == 1); });
    return m_conflict;
}

// The compared lines on the text background, in a rounded rectangle.
QWidget *RemoteEditSaveReviewSheet::buildComparison()
{
    auto *panel = new RoundedPanel(6, QPalette::Base, this);
    panel->setBordered(true);
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(1, 1, 1, 1);
    m_comparison = new QPlainTextEdit(panel);
    m_comparison->setObjectName(u"comparison"_s);
    m_comparison->setReadOnly(true);
    // Selectable, but not where the keyboard starts: its caret would sit
    // on the first row's mark.
    m_comparison->setFocusPolicy(Qt::ClickFocus);
    m_comparison->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_comparison->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_comparison->setFrameShape(QFrame::NoFrame);
    m_comparison->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_comparison->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_comparison->document()->setDocumentMargin(10);
    m_comparison->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_comparison->viewport()->setAutoFillBackground(false);
    m_comparison->setAutoFillBackground(false);
    panelLayout->addWidget(m_comparison);
    return panel;
}

QWidget *RemoteEditSaveReviewSheet::buildErrorRow()
{
    m_errorRow = new QWidget(this);
    auto *errorRow = new QHBoxLayout(m_errorRow);
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->addWidget(symbolLabel(u"exclamationmark.triangle"_s, m_errorRow));
    m_errorText = new PlainTextLabel(m_errorRow);
    m_errorText->setObjectName(u"reviewError"_s);
    m_errorText->setWordWrap(true);
    TextColor::set(m_errorText, NamedColors::red());
    errorRow->addWidget(m_errorText, 1);
    return m_errorRow;
}

// Progress on the left; back, confirm and check again on the right.
QHBoxLayout *RemoteEditSaveReviewSheet::buildButtonRow()
{
    auto *buttons = new QHBoxLayout;
    m_spinner = new BusySpinner(12, this);
    buttons->addWidget(m_spinner);
    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText);
    TextStyle::setCaptionFont(m_status);
    buttons->addWidget(m_status);
    buttons->addStretch(1);
    m_back = new QPushButton(u"返回编辑"_s, this);
    m_confirm = new QPushButton(this);
    m_recheck = new QPushButton(u"重新检查"_s, this);
    for (QPushButton *button : {m_back, m_confirm, m_recheck}) {
        // No default button: Return never confirms a save by accident.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    QFont prominent = m_confirm->font();
    prominent.setBold(true);
    m_confirm->setFont(prominent);
    connect(m_back, &QPushButton::clicked, this, &RemoteEditSaveReviewSheet::reject);
    connect(m_confirm, &QPushButton::clicked, this, [this] { m_review->start(true); });
    connect(m_recheck, &QPushButton::clicked, this, [this] { m_review->start(false); });
    return buttons;
}

void RemoteEditSaveReviewSheet::refresh()
{
    const bool running = m_review->running();
    const bool conflicting = m_review->conflicting();
    m_conflict->setVisible(conflicting);
    m_legend->setVisible(!conflicting);
    {
        const QSignalBlocker quiet(m_picker);
        m_picker->setCurrentIndex(m_review->inspectingMyEdits() ? 1 : 0);
    }
    const QString shown = m_review->shownComparison();
    if (m_comparison->toPlainText() != shown)
        m_comparison->setPlainText(shown);

    const auto error = m_review->error();
    m_errorRow->setVisible(error.has_value());
    m_errorText->setText(error.value_or(QString()));

    const QString status = m_review->status();
    m_spinner->setVisible(!status.isEmpty());
    m_status->setVisible(!status.isEmpty());
    m_status->setText(status);

    const bool reviewed = m_review->latest().has_value();
    m_confirm->setVisible(reviewed);
    m_recheck->setVisible(!reviewed);
    m_confirm->setText(conflicting ? u"确认覆盖远程版本"_s : u"确认保存"_s);
    // The overwrite of someone else's change is the destructive choice;
    // a plain save is the sheet's prominent one.
    TextColor::set(m_confirm, conflicting ? NamedColors::red() : palette().color(QPalette::ButtonText));
    m_confirm->setProperty("destructive", conflicting);
    for (QPushButton *button : {m_back, m_confirm, m_recheck})
        button->setEnabled(!running);
}

void RemoteEditSaveReviewSheet::reject()
{
    // Not while a check or a save runs.
    if (m_review->running())
        return;
    QDialog::reject();
}

void RemoteEditSaveReviewSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_started) {
        m_started = true;
        m_review->start(false);
    }
}

void RemoteEditSaveReviewSheet::hideEvent(QHideEvent *event)
{
    m_review->cancel();
    QDialog::hideEvent(event);
}

void RemoteEditSaveReviewSheet::closeEvent(QCloseEvent *event)
{
    if (m_review->running()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
