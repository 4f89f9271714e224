#pragma once
// The live remote desktop: the runtime's latest frame, aspect-fitted on
// black, with the input view over all of it. It repaints only when a new
// frame has arrived (or its own size changed), and scales each frame once
// into the fitted rectangle, however often the window asks it to paint.

#include <QImage>
#include <QPointer>
#include <QWidget>

class RDPDesktopRuntime;
class RDPInputView;

class RDPDesktopCanvas : public QWidget {
    Q_OBJECT
public:
    explicit RDPDesktopCanvas(RDPDesktopRuntime *runtime, QWidget *parent = nullptr);

    RDPInputView *inputView() const { return m_input; }
    // Where the picture lies in this widget.
    QRectF pictureRect() const;
    // How many times a frame was scaled, for tests.
    int scaledFrames() const { return m_scaledFrames; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void frameArrived();

    QPointer<RDPDesktopRuntime> m_runtime;
    RDPInputView *m_input;
    QImage m_frame;
    QImage m_scaled;
    bool m_stale = true;
    int m_scaledFrames = 0;
};
