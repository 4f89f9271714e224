#pragma once
// A row of joined, mutually exclusive segments: the picker for a small fixed
// set of choices (a filter, a policy, a tool, a login mode). Exactly one
// segment is current once one is set; a click on a segment makes it current
// and emits activated() (also for the current one), any change of the
// current segment emits currentIndexChanged(). Tab stops at the current
// segment; the arrow keys move among the segments.
//
//     auto *mode = new SegmentedControl;
//     mode->addSegment(u"密码 / SSH Agent"_s);
//     mode->addSegment(u"私钥文件"_s);
//     mode->setCurrentIndex(usesKey ? 1 : 0);
//     connect(mode, &SegmentedControl::activated, this, [this](int i) { setKeyMode(i == 1); });

#include <QIcon>
#include <QList>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;

class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(QWidget *parent = nullptr);

    // Appends a segment and returns its index; objectName names its button.
    int addSegment(const QString &text, const QIcon &icon = {}, const QString &objectName = {});
    int count() const { return int(m_buttons.size()); }
    QAbstractButton *button(int index) const;

    // -1 until a segment is current.
    int currentIndex() const;
    void setCurrentIndex(int index);

Q_SIGNALS:
    void activated(int index);
    void currentIndexChanged(int index);

private:
    QButtonGroup *m_group;
    QHBoxLayout *m_row;
    QList<QAbstractButton *> m_buttons;
    int m_current = -1;
};
