/*
 * Reads a tab-separated text file once, at construction, and lays its entries out as two columns
 * of labels above a confirm button. Later changes to the file do not show; only the value of the
 * "Count" entry is renewed, by showEvent, from the station's cameras. The widget starts hidden,
 * and slotConfirm hides it again and brings back the settings window if one is set.
 */
#include "settings/hardwareconfigurationwidget.h"

#include "app/languagetable.h"
#include "app/stationport.h"
#include "app/uipixmaps.h"
#include "platform/tavv.h"
#include "widgets/valuewidgets.h"

#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QTextStream>

void HardwareConfigurationWidget::readConf(QList<QPair<QString, QString>>& list, const QString& file)
{
    // Cleared before the file is opened, so a failed open leaves an empty list and not the
    // previous entries.
    list.clear();
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) return;
    QTextStream stream(&in);
    while (!stream.atEnd()) {
        const QString line = stream.readLine();
        if (line.isEmpty()) continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        // value() gives an empty string for a field that is not there, and fields after the second
        // are ignored. "A_B", a tab and "C_1" become the pair "A B" and "C 1".
        QString name = fields.value(0);
        QString value = fields.value(1);
        list << qMakePair(name.replace(QLatin1Char('_'), QLatin1Char(' ')), value.replace(QLatin1Char('_'), QLatin1Char(' ')));
    }
}

HardwareConfigurationWidget::HardwareConfigurationWidget(QWidget* parent) : QWidget(parent)
{
    setGeometry(gShowW / 2 - 750, gShowH / 2 - 400, 1500, 800);
    setWindowFlags(Qt::CustomizeWindowHint);
    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(30);
    setFont(font);
    QGridLayout* grid = new QGridLayout(this);
    grid->setSpacing(10);
    grid->setContentsMargins(50, 50, 50, 50);
    QList<QPair<QString, QString>> entries;
    readConf(entries);
    int row = 0;
    for (const auto& entry : entries) {
        QPalette palette;
        // Cyan marks an entry without a value as a heading; the others are yellow.
        palette.setColor(QPalette::WindowText, entry.second.isEmpty() ? Qt::cyan : Qt::yellow);
        QLabel* name = new QLabel(entry.first, this);
        // The camera count is shown as counted, not as written at installation.
        const bool countLine = entry.first == QLatin1String("Count");
        QLabel* value = new QLabel(countLine ? QString() : entry.second, this);
        // Kept for showEvent, which fills it in; until then the label is blank. Without such an
        // entry count_ stays null.
        if (countLine) count_ = value;
        name->setPalette(palette);
        value->setPalette(palette);
        grid->addWidget(name, row, 0);
        grid->addWidget(value, row, 1);
        ++row;
    }
    ColorButton* confirm = new ColorButton(LanguageTable[121 * kLanguageCount + languageIndex], this, 3);
    confirm->setFixedSize(150, 50);
    // The row now equals the number of entries, so the button comes below the last one, or into
    // row 0 when there are none.
    grid->addWidget(confirm, row, 0, 1, 2, Qt::AlignHCenter | Qt::AlignBottom);
    connect(confirm, &QPushButton::clicked, this, &HardwareConfigurationWidget::slotConfirm);
    hide();
}

void HardwareConfigurationWidget::slotConfirm()
{
    hide();
    if (settingsWindow_) settingsWindow_->show();
}

void HardwareConfigurationWidget::showEvent(QShowEvent* e)
{
    if (count_) {
        const QString plugin = stationPort().firstCameraPluginId();
        // With the simulated camera plugin first, the count reads 0 whatever cameraCount()
        // returns.
        count_->setText(plugin == QLatin1String("simulateCamera_IID") ? QStringLiteral("0") : QString::number(stationPort().cameraCount()));
    }
    QWidget::showEvent(e);
}

void HardwareConfigurationWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (uiPixmaps.background) painter.drawPixmap(rect(), *uiPixmaps.background);
}
