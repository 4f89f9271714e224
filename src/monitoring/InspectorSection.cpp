#include "InspectorSection.h"

#include "ElidingLabel.h"
#include "NamedColors.h"
#include "PlainTextLabel.h"
#include "TextStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

InspectorSection::InspectorSection(const QString &header, QWidget *parent) : QWidget(parent), m_header(header)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(4);
    if (!header.isEmpty()) {
        auto *title = new PlainTextLabel(header);
        title->setObjectName(u"sectionHeader"_s);
        TextStyle::makeCaption(title);
        title->setContentsMargins(8, 0, 0, 0);
        outer->addWidget(title);
    }
    auto *surface = new QFrame;
    surface->setObjectName(u"sectionSurface"_s);
    surface->setAutoFillBackground(true);
    QPalette pal = surface->palette();
    pal.setColor(QPalette::Window, NamedColors::withOpacity(TextStyle::secondaryColor(), 0.07));
    surface->setPalette(pal);
    surface->setFrameShape(QFrame::NoFrame);
    m_rows = new QVBoxLayout(surface);
    m_rows->setContentsMargins(10, 8, 10, 8);
    m_rows->setSpacing(8);
    outer->addWidget(surface);
}

ElidingLabel *InspectorSection::addRow(const QString &label, const QString &value, const QString &objectName)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *name = new PlainTextLabel(label);
    row->addWidget(name);
    auto *shown = new ElidingLabel(value, Qt::ElideRight);
    shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    shown->setColor(TextStyle::secondaryColor());
    if (!objectName.isEmpty())
        shown->setObjectName(objectName);
    row->addWidget(shown, 1);
    m_rows->addLayout(row);
    return shown;
}

void InspectorSection::addWidget(QWidget *widget) { m_rows->addWidget(widget); }
