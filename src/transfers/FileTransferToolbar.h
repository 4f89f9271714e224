#pragma once
// The strip where the user picks the policy for files of the same name and
// starts an upload (to the right pane) or a download (to the left pane).
// It holds no state of its own that matters: the file manager owns the
// policy (setConflictPolicy / conflictPolicyChanged act as the binding) and
// decides when each direction is possible.
//
// Two arrangements, the first that fits the width: one row (options, a
// flexible gap of at least 12, buttons), else two lines (options, then the
// buttons at the trailing edge). Both parts keep their ideal width.

#include "TransferConflictPolicy.h"

#include <QWidget>

class SegmentedControl;
class QPushButton;

class FileTransferToolbar : public QWidget
{
    Q_OBJECT
public:
    explicit FileTransferToolbar(QWidget *parent = nullptr);

    TransferConflictPolicy conflictPolicy() const { return m_policy; }
    void setConflictPolicy(TransferConflictPolicy policy);
    void setCanUpload(bool can);
    void setCanDownload(bool can);

    // True while the single-row arrangement is shown.
    bool isWide() const { return m_wide; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    static constexpr int wideSpacing = 16;
    static constexpr int wideMinimumGap = 12;
    static constexpr int narrowSpacing = 10;
    static constexpr int pickerWidth = 220;

Q_SIGNALS:
    void conflictPolicyChanged(TransferConflictPolicy policy);
    void upload();
    void download();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    int wideWidth() const;
    int narrowHeight() const;
    void arrange();

    QWidget *m_options;
    QWidget *m_buttons;
    SegmentedControl *m_segments;
    QPushButton *m_uploadButton;
    QPushButton *m_downloadButton;
    TransferConflictPolicy m_policy = TransferConflictPolicy::overwrite;
    bool m_wide = true;
};
