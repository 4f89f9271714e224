#pragma once
// The save review as a window-modal sheet over the editor: title, path,
// the warning and the comparison picker when the remote file changed since
// it was opened, the differences, the last failure, and the row of
// progress and buttons. It starts the first check when first shown and
// cancels a running operation when it goes away; while one runs it cannot
// be dismissed.

#include <QDialog>

class BusySpinner;
class ElidingLabel;
class PlainTextLabel;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class RemoteEditSaveReview;
class SegmentedControl;

class RemoteEditSaveReviewSheet : public QDialog
{
    Q_OBJECT
public:
    // The sheet takes the review as its child.
    explicit RemoteEditSaveReviewSheet(RemoteEditSaveReview *review, QWidget *parent = nullptr);

    RemoteEditSaveReview *review() const { return m_review; }

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *buildConflictNotice();
    QWidget *buildComparison();
    QWidget *buildErrorRow();
    QHBoxLayout *buildButtonRow();
    void refresh();

    RemoteEditSaveReview *m_review;
    bool m_started = false;
    QWidget *m_conflict = nullptr;
    SegmentedControl *m_picker = nullptr;
    QLabel *m_legend = nullptr;
    QPlainTextEdit *m_comparison = nullptr;
    QWidget *m_errorRow = nullptr;
    PlainTextLabel *m_errorText = nullptr;
    BusySpinner *m_spinner = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_confirm = nullptr;
    QPushButton *m_recheck = nullptr;
};
