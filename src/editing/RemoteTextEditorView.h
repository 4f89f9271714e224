#pragma once
// The editor sheet for one remote text file: a window-modal dialog of its
// own with the file's name and path, find and replace, undo and redo,
// wrapping, font size, the caret's line and column and go-to-line. Saving
// goes through the save review, which reads the file again, shows the
// differences and uploads only after the user confirms.
//
// It never touches the network or the disk: the caller hands it the
// operations that read the latest remote text and upload a draft, and an
// action run once after a completed save, just before the sheet closes.
// Closing with unsaved changes asks first; no draft is lost without the
// user's yes.
//
//     auto *sheet = RemoteTextEditorView::present(this, state, readLatest, upload,
//                                                 [this] { reloadListing(); });

#include "PlainMessageBox.h"
#include "RemoteEditOperations.h"
#include "RemoteEditSaveReviewSheet.h"
#include "RemoteTextEditorState.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <optional>

class ElidingLabel;
class QCheckBox;
class QLabel;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class SearchableTextEditor;
class TextEditorController;

class RemoteTextEditorView : public QDialog
{
    Q_OBJECT
public:
    RemoteTextEditorView(const RemoteTextEditorState &state, RemoteEditReadLatest readLatest, RemoteEditUpload upload,
                         std::function<void()> didSave, QWidget *parent = nullptr);
    ~RemoteTextEditorView() override;

    // Builds the sheet over parent's window, deleted when it closes.
    static RemoteTextEditorView *present(QWidget *parent, const RemoteTextEditorState &state,
                                         RemoteEditReadLatest readLatest, RemoteEditUpload upload,
                                         std::function<void()> didSave);

    const RemoteTextEditorState &state() const { return m_state; }
    bool isModified() const;
    double fontSize() const { return m_fontSize; }
    bool wrapLines() const { return m_wrapLines; }
    TextEditorController *controller() const { return m_controller; }
    SearchableTextEditor *textEditor() const { return m_editor; }
    // The review sheet while it shows, else null.
    RemoteEditSaveReviewSheet *reviewSheet() const { return m_review; }
    // The discard question while it shows, else null.
    PlainMessageBox *discardDialog() const { return m_discard; }

    // Escape and the window's close button come here: asks first when
    // there are unsaved changes.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Named so, not close(): QWidget::close would be hidden.
    void requestClose();
    QWidget *buildHeader();
    QWidget *buildToolBar();
    // Once the text view exists: the choice follows its wrap limit.
    void wireWrapChoice();
    QWidget *buildStatusBar();
    void addShortcuts();
    void save();
    void jumpToLine();
    void setFontSize(double size);
    void reviewEnded();
    void textChanged(const QString &text);
    void refresh();

    RemoteTextEditorState m_state;
    RemoteEditReadLatest m_readLatest;
    RemoteEditUpload m_upload;
    std::function<void()> m_didSave;

    TextEditorController *m_controller = nullptr;
    std::optional<QString> m_originalText;
    // U+FEFF when the file starts with one, kept out of the editable text.
    QString m_byteOrderMark;
    bool m_wrapLines = true;
    double m_fontSize;
    bool m_uploaded = false;
    bool m_closing = false;

    SearchableTextEditor *m_editor = nullptr;
    QLabel *m_badge = nullptr;
    QCheckBox *m_wrapChoice = nullptr;
    QPushButton *m_saveButton = nullptr;
    QLabel *m_position = nullptr;
    QLabel *m_selection = nullptr;
    QLineEdit *m_lineField = nullptr;
    QLabel *m_notice = nullptr;
    QPointer<RemoteEditSaveReviewSheet> m_review;
    QPointer<PlainMessageBox> m_discard;
};
