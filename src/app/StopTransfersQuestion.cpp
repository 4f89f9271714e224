#include "StopTransfersQuestion.h"

#include "PlainMessageBox.h"

#include <QPushButton>

using namespace Qt::StringLiterals;

namespace StopTransfersQuestion {

PlainMessageBox *ask(QWidget *parent, const QString &title, const QString &detail, const QString &stopText,
                     std::function<void()> stopped)
{
    auto *box = new PlainMessageBox(parent, title, detail);
    box->setObjectName(u"closeWhileTransferring"_s);
    box->setAttribute(Qt::WA_DeleteOnClose);
    const auto [stop, keep] = box->addDestructiveChoice(stopText);
    stop->setObjectName(u"stopAndClose"_s);
    keep->setObjectName(u"keepTransferring"_s);
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [stop = stop, stopped = std::move(stopped)](QAbstractButton *button) {
                         if (button == stop)
                             stopped();
                     });
    box->setWindowModality(Qt::WindowModal);
    box->open();
    return box;
}

} // namespace StopTransfersQuestion
