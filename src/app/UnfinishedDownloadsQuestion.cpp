#include "UnfinishedDownloadsQuestion.h"

#include "PlainMessageBox.h"
#include "UnfinishedDownloads.h"

#include <QPointer>
#include <QPushButton>
#include <memory>

using namespace Qt::StringLiterals;

namespace UnfinishedDownloadsQuestion {

namespace {

using Unfinished = QList<TransferStaging::UnfinishedPlacing>;

void tellOutcome(QWidget *window, const TransferStaging::UnfinishedPlacing &unfinished,
                 const std::expected<void, QString> &placed, const std::shared_ptr<Unfinished> &rest);

// One at a time: the next box once this one is answered.
void askNext(QWidget *window, const std::shared_ptr<Unfinished> &rest)
{
    if (!window || rest->isEmpty())
        return;
    const TransferStaging::UnfinishedPlacing unfinished = rest->takeFirst();
    auto *box = new PlainMessageBox(window, u"上次的下载没有放好"_s,
                                    TransferStaging::unfinishedSentence(unfinished)
                                        + u"\n选择“完成放置”，会用保留的副本重新放好。"_s);
    box->setObjectName(u"unfinishedDownload"_s);
    box->setAttribute(Qt::WA_DeleteOnClose);
    const auto [finish, keep] = box->addDestructiveChoice(u"完成放置"_s, u"以后再说"_s);
    finish->setObjectName(u"finishPlacing"_s);
    keep->setObjectName(u"placeLater"_s);
    QPointer<QWidget> guard(window);
    QObject::connect(box, &QMessageBox::buttonClicked, box, [=, finish = finish](QAbstractButton *button) {
        if (button != finish) {
            UnfinishedDownloads::keep(unfinished);
            askNext(guard, rest);
            return;
        }
        UnfinishedDownloads::finish(unfinished, guard, [=](const std::expected<void, QString> &placed) {
            tellOutcome(guard, unfinished, placed, rest);
        });
    });
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

void tellOutcome(QWidget *window, const TransferStaging::UnfinishedPlacing &unfinished,
                 const std::expected<void, QString> &placed, const std::shared_ptr<Unfinished> &rest)
{
    if (!window)
        return;
    auto *box = placed ? new PlainMessageBox(window, u"下载已放好"_s, u"已放到 "_s + unfinished.target + u"。"_s)
                       : new PlainMessageBox(window, u"没能完成放置"_s, placed.error());
    box->setObjectName(u"unfinishedDownloadOutcome"_s);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(placed ? QMessageBox::Information : QMessageBox::Warning);
    box->addButton(u"好"_s, QMessageBox::AcceptRole);
    QPointer<QWidget> guard(window);
    QObject::connect(box, &QDialog::finished, box, [=] { askNext(guard, rest); });
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

} // namespace

void askAll(QWidget *window)
{
    auto rest = std::make_shared<Unfinished>(UnfinishedDownloads::claim());
    askNext(window, rest);
}

} // namespace UnfinishedDownloadsQuestion
