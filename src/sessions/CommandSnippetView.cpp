#include "CommandSnippetView.h"

#include "SnippetForm.h"
#include "SnippetListView.h"
#include "TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

CommandSnippetView::CommandSnippetView(CommandSnippetStore *store, std::function<void(const CommandSnippet &)> run,
                                       const QString &name, const QString &command, const QString &group,
                                       QWidget *parent)
    : QDialog(parent), m_run(std::move(run))
{
    setObjectName(u"snippetPanel"_s);
    setWindowTitle(u"命令片段"_s);
    setFixedSize(620, 520);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto *titleRow = new QHBoxLayout;
    auto *title = new QLabel(u"命令片段"_s);
    TextStyle::makeTitle(title, TextStyle::TitleLevel::sheet);
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    m_close = new QPushButton(u"关闭"_s);
    m_close->setFlat(true);
    m_close->setAutoDefault(false);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    titleRow->addWidget(m_close);
    column->addLayout(titleRow);

    m_form = new SnippetForm(store, name, command, group);
    m_form->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_form);

    m_list = new SnippetListView(store);
    column->addWidget(m_list, 1);
    connect(m_list, &SnippetListView::runRequested, this, [this](const CommandSnippet &snippet) {
        if (m_run)
            m_run(snippet);
    });
    nameField()->setFocus();
}

QLineEdit *CommandSnippetView::nameField() const { return m_form->nameField(); }
QLineEdit *CommandSnippetView::groupField() const { return m_form->groupField(); }
QPlainTextEdit *CommandSnippetView::commandField() const { return m_form->commandField(); }
QPushButton *CommandSnippetView::saveButton() const { return m_form->saveButton(); }
