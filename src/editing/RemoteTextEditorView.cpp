#include "RemoteTextEditorView.h"

#include "Divider.h"
#include "ElidingLabel.h"
#include "HeaderBar.h"
#include "Icons.h"
#include "NamedColors.h"
#include "PlainMessageBox.h"
#include "PlainTextLabel.h"
#include "RemoteEditSaveReview.h"
#include "RemoteEditSaveReviewSheet.h"
#include "RemoteTextEditorRules.h"
#include "SearchableTextEditor.h"
#include "SymbolButton.h"
#include "TextColor.h"
#include "TextEditorController.h"
#include "TextStyle.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr QChar byteOrderMark(0xFEFF);
constexpr QSize sheetSize(900, 640);
constexpr int toolDividerHeight = 18;

// A symbol button whose tooltip names its key as well.
SymbolButton *toolButton(const QString &symbol, const QString &tip, const QString &accessible, QWidget *parent)
{
    auto *button = new SymbolButton(symbol, accessible, parent);
    button->setToolTip(tip);
    return button;
}

SymbolButton *labelledButton(const QString &symbol, const QString &text, QWidget *parent)
{
    auto *button = new SymbolButton(symbol, QString(), parent);
    button->setAccessibleName(text);
    button->setLabel(text);
    return button;
}

// A key that works wherever the keyboard is inside the sheet.
void addShortcut(QWidget *sheet, const QKeySequence &keys, std::function<void()> action)
{
    auto *shortcut = new QShortcut(keys, sheet);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, sheet, std::move(action));
}

} // namespace

RemoteTextEditorView::RemoteTextEditorView(const RemoteTextEditorState &state, RemoteEditReadLatest readLatest,
                                           RemoteEditUpload upload, std::function<void()> didSave, QWidget *parent)
    : QDialog(parent)
    , m_state(state)
    , m_readLatest(std::move(readLatest))
    , m_upload(std::move(upload))
    , m_didSave(std::move(didSave))
    , m_fontSize(RemoteTextEditorRules::defaultFontSize)
{
    setWindowTitle(state.fileName);
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetSize);
    m_controller = new TextEditorController(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    layout->addWidget(buildToolBar());
    layout->addWidget(new Divider(Qt::Horizontal, this));

    // A leading byte-order mark is no character of the text: column 1 is
    // after it, and the file is written back with it as it came.
    if (state.text.startsWith(byteOrderMark))
        m_byteOrderMark = QString(byteOrderMark);
    m_editor = new SearchableTextEditor(state.text.mid(m_byteOrderMark.size()), m_controller,
                                        [this](const QString &text) { textChanged(text); }, this);
    m_editor->applyLayout(m_wrapLines, m_fontSize);
    layout->addWidget(m_editor, 1);
    layout->addWidget(new Divider(Qt::Horizontal, this));
    wireWrapChoice();

    layout->addWidget(buildStatusBar());
    m_notice = new PlainTextLabel(this);
    m_notice->setObjectName(u"editorNotice"_s);
    TextStyle::setCaptionFont(m_notice);
    TextColor::set(m_notice, NamedColors::orange());
    m_notice->setContentsMargins(14, 0, 14, 8);
    layout->addWidget(m_notice);

    addShortcuts();
    for (auto changed : {&TextEditorController::lineChanged, &TextEditorController::columnChanged,
                         &TextEditorController::selectedCountChanged})
        connect(m_controller, changed, this, &RemoteTextEditorView::refresh);
    connect(m_controller, &TextEditorController::messageChanged, this, &RemoteTextEditorView::refresh);
    refresh();
}

// Name, badge and path; close and save.
QWidget *RemoteTextEditorView::buildHeader()
{
    auto *header = new HeaderBar({14, 14, 14, 14}, std::nullopt, HeaderBar::Ground::shaded, this);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    auto *name = new ElidingLabel(m_state.fileName, Qt::ElideRight, header);
    TextStyle::makeTitle(name, TextStyle::TitleLevel::bar);
    nameRow->addWidget(name);
    m_badge = new QLabel(u"未保存"_s, header);
    TextStyle::setCaptionFont(m_badge);
    TextColor::set(m_badge, NamedColors::orange());
    nameRow->addWidget(m_badge);
    nameRow->addStretch(1);
    titles->addLayout(nameRow);
    auto *path = new ElidingLabel(m_state.remotePath, Qt::ElideMiddle, header);
    path->setFont(TextStyle::captionFont(QFontDatabase::systemFont(QFontDatabase::FixedFont)));
    TextStyle::setSecondary(path);
    titles->addWidget(path);
    header->row()->addLayout(titles, 1);
    auto *closeButton = new QPushButton(u"关闭"_s, header);
    closeButton->setAutoDefault(false);
    header->row()->addWidget(closeButton);
    m_saveButton = new QPushButton(Icons::symbol(u"square.and.arrow.up"_s), u"检查并保存…"_s, header);
    // Prominent by its weight, not as the default button: Return in the
    // go-to-line field must not open the review.
    m_saveButton->setAutoDefault(false);
    QFont prominent = m_saveButton->font();
    prominent.setBold(true);
    m_saveButton->setFont(prominent);
    header->row()->addWidget(m_saveButton);
    connect(closeButton, &QPushButton::clicked, this, &RemoteTextEditorView::requestClose);
    connect(m_saveButton, &QPushButton::clicked, this, &RemoteTextEditorView::save);
    return header;
}

// Find and replace, undo and redo, wrapping and the font size.
QWidget *RemoteTextEditorView::buildToolBar()
{
    auto *tools = new HeaderBar({14, 8, 14, 8}, 10, HeaderBar::Ground::shaded, this);
    QHBoxLayout *toolRow = tools->row();
    auto *find = labelledButton(u"magnifyingglass"_s, u"查找"_s, tools);
    auto *replace = labelledButton(u"arrow.triangle.2.circlepath"_s, u"替换"_s, tools);
    auto *previous = toolButton(u"chevron.up"_s, u"上一个匹配（Ctrl+Shift+G）"_s, u"上一个匹配"_s, tools);
    auto *next = toolButton(u"chevron.down"_s, u"下一个匹配（Ctrl+G）"_s, u"下一个匹配"_s, tools);
    auto *undo = toolButton(u"arrow.uturn.backward"_s, u"撤销（Ctrl+Z）"_s, u"撤销"_s, tools);
    auto *redo = toolButton(u"arrow.uturn.forward"_s, u"重做（Ctrl+Shift+Z）"_s, u"重做"_s, tools);
    for (QWidget *w : std::initializer_list<QWidget *>{find, replace, previous, next})
        toolRow->addWidget(w);
    auto *divider = new Divider(Qt::Vertical, tools);
    divider->setFixedHeight(toolDividerHeight);
    toolRow->addWidget(divider);
    toolRow->addWidget(undo);
    toolRow->addWidget(redo);
    toolRow->addStretch(1);
    m_wrapChoice = new QCheckBox(u"自动换行"_s, tools);
    m_wrapChoice->setChecked(m_wrapLines);
    toolRow->addWidget(m_wrapChoice);
    auto *fontMenuButton = toolButton(u"textformat.size"_s, u"编辑器字号"_s, u"编辑器字号"_s, tools);
    fontMenuButton->setPopupMode(QToolButton::InstantPopup);
    auto *fontMenu = new QMenu(fontMenuButton);
    QAction *larger = fontMenu->addAction(u"增大字号"_s);
    QAction *smaller = fontMenu->addAction(u"减小字号"_s);
    QAction *reset = fontMenu->addAction(u"恢复默认字号"_s);
    fontMenuButton->setMenu(fontMenu);
    toolRow->addWidget(fontMenuButton);

    const auto findAction = [this](TextFinderAction action) {
        return [this, action] { m_controller->performTextFinderAction(action); };
    };
    connect(find, &QToolButton::clicked, this, findAction(TextFinderAction::showFindInterface));
    connect(replace, &QToolButton::clicked, this, findAction(TextFinderAction::showReplaceInterface));
    connect(previous, &QToolButton::clicked, this, findAction(TextFinderAction::previousMatch));
    connect(next, &QToolButton::clicked, this, findAction(TextFinderAction::nextMatch));
    connect(undo, &QToolButton::clicked, m_controller, &TextEditorController::undo);
    connect(redo, &QToolButton::clicked, m_controller, &TextEditorController::redo);
    connect(larger, &QAction::triggered, this, [this] { setFontSize(RemoteTextEditorRules::largerFontSize(m_fontSize)); });
    connect(smaller, &QAction::triggered, this,
            [this] { setFontSize(RemoteTextEditorRules::smallerFontSize(m_fontSize)); });
    connect(reset, &QAction::triggered, this, [this] { setFontSize(RemoteTextEditorRules::defaultFontSize); });
    return tools;
}

void RemoteTextEditorView::wireWrapChoice()
{
    QCheckBox *wrap = m_wrapChoice;
    connect(wrap, &QCheckBox::toggled, this, [this](bool on) {
        m_wrapLines = on;
        m_editor->applyLayout(m_wrapLines, m_fontSize);
    });
    // A line too long to wrap on every keystroke: the choice waits.
    const auto showWrapLimit = [wrap](bool limited) {
        wrap->setEnabled(!limited);
        wrap->setToolTip(limited ? u"有超过 %1 个字符的行，自动换行已关闭。"_s.arg(SearchableTextEditor::longestWrappedLine)
                                 : QString());
    };
    showWrapLimit(m_editor->wrapLimited());
    connect(m_editor, &SearchableTextEditor::wrapLimitedChanged, wrap, showWrapLimit);
}

// Caret figures, the encoding and go-to-line.
QWidget *RemoteTextEditorView::buildStatusBar()
{
    auto *status = new HeaderBar({14, 8, 14, 8}, 12, HeaderBar::Ground::shaded, this);
    QHBoxLayout *statusRow = status->row();
    m_position = new QLabel(status);
    m_selection = new QLabel(status);
    for (QLabel *label : {m_position, m_selection})
        TextStyle::makeCaption(label);
    statusRow->addWidget(m_position);
    statusRow->addWidget(m_selection);
    statusRow->addStretch(1);
    auto *encoding = new QLabel(u"UTF-8"_s, status);
    TextStyle::makeCaption(encoding);
    statusRow->addWidget(encoding);
    m_lineField = new QLineEdit(status);
    m_lineField->setObjectName(u"lineNumberField"_s);
    m_lineField->setPlaceholderText(u"跳到行"_s);
    m_lineField->setAccessibleName(u"跳转到行号"_s);
    m_lineField->setFixedWidth(64);
    statusRow->addWidget(m_lineField);
    auto *jump = new QPushButton(u"跳转"_s, status);
    jump->setAutoDefault(false);
    statusRow->addWidget(jump);
    connect(m_lineField, &QLineEdit::returnPressed, this, &RemoteTextEditorView::jumpToLine);
    connect(jump, &QPushButton::clicked, this, &RemoteTextEditorView::jumpToLine);
    return status;
}

// Command on the Mac is Control here.
void RemoteTextEditorView::addShortcuts()
{
    const auto findAction = [this](TextFinderAction action) {
        return [this, action] { m_controller->performTextFinderAction(action); };
    };
    addShortcut(this, QKeySequence(Qt::CTRL | Qt::Key_F), findAction(TextFinderAction::showFindInterface));
    addShortcut(this, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F), findAction(TextFinderAction::showReplaceInterface));
    addShortcut(this, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G), findAction(TextFinderAction::previousMatch));
    addShortcut(this, QKeySequence(Qt::CTRL | Qt::Key_G), findAction(TextFinderAction::nextMatch));
    addShortcut(this, QKeySequence(Qt::CTRL | Qt::Key_S), [this] {
        if (isModified())
            save();
    });
}

RemoteTextEditorView::~RemoteTextEditorView() = default;

RemoteTextEditorView *RemoteTextEditorView::present(QWidget *parent, const RemoteTextEditorState &state,
                                                    RemoteEditReadLatest readLatest, RemoteEditUpload upload,
                                                    std::function<void()> didSave)
{
    auto *sheet = new RemoteTextEditorView(state, std::move(readLatest), std::move(upload), std::move(didSave), parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

bool RemoteTextEditorView::isModified() const
{
    // Code units, as the review compares: a change of normalisation counts,
    // and typing the text back to what was opened clears the flag.
    return m_originalText && *m_originalText != m_state.text;
}

void RemoteTextEditorView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_originalText) {
        m_originalText = m_state.text;
        refresh();
    }
    m_editor->focusText();
}

void RemoteTextEditorView::textChanged(const QString &text)
{
    m_state.text = m_byteOrderMark + text;
    refresh();
}

void RemoteTextEditorView::refresh()
{
    const bool modified = isModified();
    m_badge->setVisible(modified);
    m_saveButton->setEnabled(modified);
    m_position->setText(u"行 %1 · 列 %2"_s.arg(m_controller->line()).arg(m_controller->column()));
    m_selection->setVisible(m_controller->selectedCount() >= 1);
    m_selection->setText(u"已选择 %1 个字符"_s.arg(m_controller->selectedCount()));
    const auto message = m_controller->message();
    m_notice->setVisible(message.has_value());
    m_notice->setText(message.value_or(QString()));
}

void RemoteTextEditorView::reject() { requestClose(); }

void RemoteTextEditorView::closeEvent(QCloseEvent *event)
{
    if (m_closing) {
        QDialog::closeEvent(event);
        return;
    }
    // The window's close button: the same question as "关闭".
    event->ignore();
    requestClose();
}

void RemoteTextEditorView::requestClose()
{
    if (m_review || m_discard)
        return;
    if (!isModified()) {
        m_closing = true;
        QDialog::reject();
        return;
    }
    m_discard = new PlainMessageBox(this, u"放弃未保存的修改？"_s, u"尚未上传的修改将会丢失。"_s);
    m_discard->setAttribute(Qt::WA_DeleteOnClose);
    m_discard->setIcon(QMessageBox::Warning);
    QPushButton *discard = m_discard->addButton(u"放弃修改"_s, QMessageBox::DestructiveRole);
    QPushButton *keep = m_discard->addButton(u"继续编辑"_s, QMessageBox::RejectRole);
    m_discard->setDefaultButton(keep);
    m_discard->setEscapeButton(keep);
    connect(discard, &QPushButton::clicked, this, [this] {
        m_closing = true;
        QDialog::reject();
    });
    m_discard->setWindowModality(Qt::WindowModal);
    m_discard->open();
}

void RemoteTextEditorView::save()
{
    if (!isModified() || m_review)
        return;
    if (const auto refusal = RemoteTextEditorRules::saveRefusal(m_state.text)) {
        m_controller->setMessage(*refusal);
        return;
    }
    auto *review = new RemoteEditSaveReview(m_state.remotePath, m_originalText.value_or(m_state.text), m_state.text,
                                            m_readLatest, m_upload, [this] {
                                                m_uploaded = true;
                                                if (m_review)
                                                    m_review->accept();
                                            });
    m_review = new RemoteEditSaveReviewSheet(review, this);
    m_review->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_review, &QDialog::finished, this, &RemoteTextEditorView::reviewEnded);
    m_review->open();
}

void RemoteTextEditorView::reviewEnded()
{
    if (!m_uploaded)
        return; // back to editing, the draft as it was
    if (m_didSave)
        m_didSave();
    m_closing = true;
    QDialog::accept();
}

void RemoteTextEditorView::jumpToLine()
{
    const auto line = RemoteTextEditorRules::parseLineNumber(m_lineField->text());
    if (!line || *line <= 0) {
        m_controller->setMessage(u"请输入大于 0 的行号。"_s);
        return;
    }
    m_controller->jump(*line);
}

void RemoteTextEditorView::setFontSize(double size)
{
    m_fontSize = size;
    m_editor->applyLayout(m_wrapLines, m_fontSize);
}
