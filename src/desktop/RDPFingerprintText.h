#pragma once
// A certificate fingerprint ("AB:CD:…", 32 pairs) shown whole on as many
// lines as the width needs, each line a run of whole pairs, selectable and
// copied as the one exact text. A word-wrapping label cannot do this: the
// text has no place where a line may break, so it would be cut off.

#include <QTextEdit>

class RDPFingerprintText : public QTextEdit {
    Q_OBJECT
public:
    explicit RDPFingerprintText(QWidget *parent = nullptr);

    void setFingerprint(const QString &fingerprint);
    QString fingerprint() const { return toPlainText(); }
    // How many pairs each line holds at the current width.
    int pairsPerLine() const { return m_pairsPerLine; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();

    int m_pairsPerLine = 0;
};
