/*
 * Lets the user choose a port number, by typing it, typing a device, picking a listed port or
 * entering a network address, together with the command time-out. The text of eComPort is the
 * centre: a pick writes its number there, and m_pick remembers the device that number is to open.
 * PortMap, the numbers the settings already give, is only read here; effectiveMap lays m_pick over
 * a copy of it. After a change showNumber brings the labels and the list into line with the field.
 * m_showing marks changes made by the code, so that they are not taken for the user's.
 */
#include "UfmConn.h"

#include "NetAddressDialog.h"
#include "config/Error.h"
#include "TextFit.h"
#include "terminal/LinkAddress.h"
#include "terminal/LinkSettings.h"

#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>

namespace {

constexpr int DialogWidth = 720;
constexpr int DialogHeight = 334;
// The command time-out's field: whole tenths of a second up to ten minutes.
constexpr double TimeoutMin = 0.1;
constexpr double TimeoutMax = 600.0;
// A row of the list that is a network address, not a port of the machine; its number.
constexpr int NetworkRow = -1;
constexpr int NumberRole = Qt::UserRole + 1;

// The device heads the tool tip; a detail that is empty is left out together with its label.
QString portToolTip(const TSerialPortInfo &port)
{
    QStringList lines{port.Device};
    const QList<QPair<QString, QString>> fields = {
        {QStringLiteral("Описание"), port.Description},
        {QStringLiteral("Изготовитель"), port.Manufacturer},
        {QStringLiteral("Серийный номер"), port.SerialNumber},
        {QStringLiteral("Постоянное имя"), port.StableName},
    };
    for (const auto &[name, value] : fields) {
        if (!value.isEmpty())
            lines << name + QStringLiteral(": ") + value;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

TfmConn::TfmConn(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("fmConn"));
    setWindowTitle(QStringLiteral("Настройки подключения"));
    setFixedSize(DialogWidth, DialogHeight);
    FitTitle(this);
    lblComPort = new QLabel(QStringLiteral("COM &порт:"), this);
    lblComPort->setObjectName(QStringLiteral("lblComPort"));
    lblComPort->setGeometry(16, 20, 73, 21);
    lblComPort->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    eComPort = new QLineEdit(this);
    eComPort->setObjectName(QStringLiteral("eComPort"));
    eComPort->setGeometry(96, 20, 137, 21);
    // A number, or a device typed by hand (a pseudo-terminal, a link under
    // /dev/serial/by-id), which OK turns into a number as a pick does.
    eComPort->setToolTip(QStringLiteral("Номер порта или путь к устройству, например /dev/ttyUSB0"));
    lblComPort->setBuddy(eComPort);
    lblDevice = new QLabel(this);
    lblDevice->setObjectName(QStringLiteral("lblDevice"));
    lblDevice->setGeometry(244, 20, DialogWidth - 244 - 13, 21);
    lblDevice->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblDevice->setTextInteractionFlags(Qt::TextSelectableByMouse);

    lblTimeout = new QLabel(QStringLiteral("&Ожидание ответа:"), this);
    lblTimeout->setObjectName(QStringLiteral("lblTimeout"));
    // The ampersand marks the shortcut letter and is not drawn, so it is dropped before the text
    // is measured.
    const int timeoutLabelWidth = FitWidth(lblTimeout->fontMetrics(), {lblTimeout->text().remove(QLatin1Char('&'))}, 4, 73);
    lblTimeout->setGeometry(16, 54, timeoutLabelWidth, 21);
    lblTimeout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    eTimeout = new QDoubleSpinBox(this);
    eTimeout->setObjectName(QStringLiteral("eTimeout"));
    // Moves right when the label runs wide: a label of 73 keeps the field at 96 (16 + 73 + 7), one
    // of 100 puts it at 123.
    eTimeout->setGeometry(std::max(96, 16 + timeoutLabelWidth + 7), 54, 137, 21);
    // Decimals and range come before the value set below, since the box rounds and clamps a value
    // to those in force.
    eTimeout->setDecimals(1);
    eTimeout->setRange(TimeoutMin, TimeoutMax);
    eTimeout->setSingleStep(1.0);
    eTimeout->setSuffix(QStringLiteral(" с"));
    eTimeout->setToolTip(QStringLiteral("Молчание контроллера, после которого команда считается неудавшейся, в секундах"));
    lblTimeout->setBuddy(eTimeout);
    SetCommandTimeout(TLinkSettings::DefaultCommandTimeout);

    lblPorts = new QLabel(QStringLiteral("Последовательные порты &компьютера:"), this);
    lblPorts->setObjectName(QStringLiteral("lblPorts"));
    // The label is 431 wide and ends at 447, short of the network button, which starts at 459.
    lblPorts->setGeometry(16, 88, DialogWidth - 16 - 13 - 100 - 160, 21);
    lblPorts->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    btnRefresh = new QPushButton(QStringLiteral("&Обновить"), this);
    btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    btnRefresh->setGeometry(DialogWidth - 13 - 90, 86, 90, 25);
    // With autoDefault off, Enter goes to the default button, OK, even while this one has the
    // focus.
    btnRefresh->setAutoDefault(false);
    btnNetwork = new QPushButton(QStringLiteral("&Сетевой адрес…"), this);
    btnNetwork->setObjectName(QStringLiteral("btnNetwork"));
    btnNetwork->setGeometry(DialogWidth - 13 - 90 - 8 - 150, 86, 150, 25);
    btnNetwork->setAutoDefault(false);
    lblSecurity = new QLabel(this);
    lblSecurity->setObjectName(QStringLiteral("lblSecurity"));
    // The line is 515 wide and ends at 531, short of OK, which starts at 544.
    lblSecurity->setGeometry(16, DialogHeight - 42, DialogWidth - 16 - 13 - 75 - 13 - 75 - 13, 40);
    lblSecurity->setWordWrap(true);
    lvPorts = new QTreeWidget(this);
    lvPorts->setObjectName(QStringLiteral("lvPorts"));
    lvPorts->setAccessibleName(QStringLiteral("Последовательные порты компьютера"));
    lvPorts->setGeometry(16, 116, DialogWidth - 16 - 13, DialogHeight - 116 - 47);
    lvPorts->setRootIsDecorated(false);
    lvPorts->setUniformRowHeights(true);
    lvPorts->setAllColumnsShowFocus(true);
    lvPorts->setSelectionMode(QAbstractItemView::SingleSelection);
    lvPorts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvPorts->setColumnCount(colCount);
    lvPorts->setHeaderLabels({QStringLiteral("№"), QStringLiteral("Устройство"), QStringLiteral("Описание"),
                              QStringLiteral("Изготовитель"), QStringLiteral("Серийный номер"),
                              QStringLiteral("Постоянное имя")});
    const int widths[colCount] = {36, 110, 150, 110, 100, 150};
    for (int c = 0; c < colCount; ++c) {
        lvPorts->setColumnWidth(c, widths[c]);
        FitColumn(lvPorts, c, {}, 0);
    }
    lvPorts->header()->setStretchLastSection(true);
    lblPorts->setBuddy(lvPorts);

    btnOk = new QPushButton(QStringLiteral("ОК"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setGeometry(DialogWidth - 13 - 75 - 13 - 75, DialogHeight - 34, 75, 25);
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(DialogWidth - 13 - 75, DialogHeight - 34, 75, 25);
    btnCancel->setAutoDefault(false);
    setTabOrder(eComPort, eTimeout);
    setTabOrder(eTimeout, lvPorts);
    setTabOrder(lvPorts, btnRefresh);
    setTabOrder(btnRefresh, btnNetwork);
    setTabOrder(btnNetwork, btnOk);
    setTabOrder(btnOk, btnCancel);
    connect(btnOk, &QPushButton::clicked, this, [this] {
        // pickTypedDevice replaces the device in the field with a number. If it finds none, the
        // device is still there, and the test after it keeps the dialog open.
        if (!TypedDevice().isEmpty())
            pickTypedDevice();
        if (!TypedDevice().isEmpty() || eComPort->text().toInt() <= 0)
            return;
        // ConfirmOk is optional; where it is set, a false from it keeps the dialog open.
        if (!ConfirmOk || ConfirmOk())
            accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnRefresh, &QPushButton::clicked, this, [this] { RefreshPorts(); });
    connect(btnNetwork, &QPushButton::clicked, this, [this] { pickNetworkAddress(); });
    connect(eComPort, &QLineEdit::textChanged, this, [this] { eComPortChange(); });
    connect(eComPort, &QLineEdit::textChanged, this, [this] {
        // Remembers the last positive number for pickTypedDevice: once a path is typed over a 3,
        // the field itself no longer tells that 3 was there.
        bool number = false;
        const int n = eComPort->text().toInt(&number);
        if (number && n > 0)
            m_lastNumber = n;
        // A number typed over a pick drops the pick: the typed number keeps what it opens.
        if (!m_showing && eComPort->text().toInt() != m_pick.Number)
            m_pick = {};
        // Stays last in this handler: showNumber leaves m_showing off, and the test above needs it
        // as the pick set it.
        showNumber();
    });
    // A pick is a selection the user makes (a click, the arrow keys); focus
    // arriving by Tab only marks a row as current and picks nothing.
    connect(lvPorts, &QTreeWidget::itemSelectionChanged, this, [this] {
        // showNumber and RefreshPorts change the selection too; without the m_showing test their
        // changes would count as picks and rewrite the number.
        const QList<QTreeWidgetItem *> selected = lvPorts->selectedItems();
        if (!m_showing && !selected.isEmpty())
            lvPortsPick(selected.first());
    });
    connect(lvPorts, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) {
        lvPortsPick(item);
        if (btnOk->isEnabled())
            accept();
    });
    eComPort->setFocus();
    // No text has changed yet, so OK is brought into line with the empty field by hand: it starts
    // disabled.
    eComPortChange();
}

// OK needs a positive number or a typed device: "5" enables it, "0" and "abc" do not. Whether a
// device can be given a number is settled only when OK is pressed.
void TfmConn::eComPortChange()
{
    bool ok = false;
    const int n = eComPort->text().toInt(&ok);
    btnOk->setEnabled((ok && n > 0) || !TypedDevice().isEmpty());
}

void TfmConn::SetCommandTimeout(std::chrono::milliseconds timeout)
{
    eTimeout->setValue(double(timeout.count()) / 1000.0);
}

// Rounded, not cut off, because a tenth is held inexactly in a double. The field keeps one decimal
// within its range, so the value can differ from the one set: 20 ms reads back as 100 ms.
std::chrono::milliseconds TfmConn::CommandTimeout() const
{
    return std::chrono::milliseconds(qRound64(eTimeout->value() * 1000.0));
}

QString TfmConn::TypedDevice() const
{
    const QString text = eComPort->text().trimmed();
    bool number = false;
    text.toInt(&number);
    // Text that is a number is not a device, whatever its value, so the callers can tell the two
    // apart by an empty result. Spaces around the text do not count.
    if (number)
        return {};
#ifdef Q_OS_WIN
    return ComPortNumber(text) > 0 ? text : QString();
#else
    return text.startsWith(QLatin1Char('/')) ? text : QString();
#endif
}

void TfmConn::pickTypedDevice()
{
    TSerialPortInfo port;
    port.Device = TypedDevice();
    // The field holds a path here, so the number last seen in it is offered as the wanted one. A
    // result of 0 or less leaves field and pick as they were, which the OK handler takes as a
    // failure.
    const TPortChoice choice = ChoosePortNumber(PortMap, m_lastNumber, port);
    if (choice.Number <= 0)
        return;
    // The pick is stored before setText, because textChanged runs its handlers at once and
    // showNumber there already reads m_pick.
    m_pick = choice;
    m_showing = true;
    eComPort->setText(QString::number(choice.Number));
    m_showing = false;
    showNumber();
}

void TfmConn::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, as when a minimised window is restored;
    // only a show by the program lists the ports anew.
    if (!event->spontaneous())
        RefreshPorts();
}

void TfmConn::RefreshPorts()
{
    m_ports = EnumeratePorts ? EnumeratePorts() : QList<TSerialPortInfo>();
    // Clearing and filling the list can change its selection, which must not count as a pick.
    m_showing = true;
    lvPorts->clear();
    for (int i = 0; i < m_ports.size(); ++i) {
        const TSerialPortInfo &port = m_ports[i];
        auto *item = new QTreeWidgetItem(lvPorts);
        item->setText(colDevice, port.Device);
        item->setText(colDescription, port.Description);
        item->setText(colManufacturer, port.Manufacturer);
        item->setText(colSerialNumber, port.SerialNumber);
        item->setText(colStableName, port.StableName);
        item->setTextAlignment(colNumber, Qt::AlignRight | Qt::AlignVCenter);
        // The row's place in m_ports. showNumber and lvPortsPick look the port up by it, so
        // m_ports must not be replaced without rebuilding the rows.
        item->setData(0, Qt::UserRole, i);
        for (int c = 0; c < colCount; ++c)
            item->setToolTip(c, portToolTip(port));
        if (ChoosePortNumber(PortMap, 0, port).Number == 0)
            item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable)); // no number reaches it
    }
    // The network addresses the settings already give a number, after the machine's ports.
    int addresses = 0;
    // Goes through PortMap, not effectiveMap: an address entered in this dialog is held in m_pick
    // and gets no row of its own while the settings lack it.
    for (auto it = PortMap.cbegin(); it != PortMap.cend(); ++it) {
        if (!LooksLikeNetworkAddress(it.value()))
            continue;
        TLinkAddress address;
        try {
            address = ParseLinkAddress(it.value());
        } catch (const TError &) {
            continue; // a malformed entry: "Сетевой адрес…" says what is wrong with it
        }
        auto *item = new QTreeWidgetItem(lvPorts);
        item->setText(colNumber, QString::number(it.key()));
        item->setText(colDevice, address.ToString());
        item->setText(colDescription, QStringLiteral("Сетевой адрес, %1").arg(address.KindTitle()));
        item->setTextAlignment(colNumber, Qt::AlignRight | Qt::AlignVCenter);
        item->setData(0, Qt::UserRole, NetworkRow);
        item->setData(0, NumberRole, it.key());
        for (int c = 0; c < colCount; ++c)
            item->setToolTip(c, QStringLiteral("%1\nСетевой адрес порта %2 (%3)")
                                    .arg(address.ToString())
                                    .arg(it.key())
                                    .arg(address.KindTitle()));
        ++addresses;
    }
    m_showing = false;
    if (addresses > 0)
        lblPorts->setText(m_ports.isEmpty()
                              ? QStringLiteral("Сетевые адреса (последовательные порты &компьютера не найдены):")
                              : QStringLiteral("Последовательные порты &компьютера и сетевые адреса:"));
    else
        lblPorts->setText(m_ports.isEmpty() ? QStringLiteral("Последовательные порты &компьютера: не найдены")
                                            : QStringLiteral("Последовательные порты &компьютера:"));
    // Fills the number column of the serial ports, left blank above, so it has to run before the
    // columns are measured.
    showNumber();
    // What the machine reports shows whole; the list scrolls sideways when it grows wider.
    for (int c = 0; c < colCount; ++c) {
        QStringList texts;
        for (int row = 0; row < lvPorts->topLevelItemCount(); ++row)
            texts << lvPorts->topLevelItem(row)->text(c);
        FitColumn(lvPorts, c, texts, CellTextExtra(lvPorts));
    }
}

// The device the picked number is to open, and empty once the field shows another number. It is
// also empty for a pick that needs no entry in the map.
QString TfmConn::MappedDevice() const
{
    return eComPort->text().toInt() == m_pick.Number ? m_pick.Device : QString();
}

// A copy of PortMap with the pick added. The pick wins over an entry with the same number: with 3
// mapped to /dev/ttyUSB0 and a pick of /dev/ttyUSB1 under 3, number 3 opens /dev/ttyUSB1 here,
// while PortMap keeps its entry.
QMap<int, QString> TfmConn::effectiveMap() const
{
    QMap<int, QString> map = PortMap;
    if (!m_pick.Device.isEmpty())
        map.insert(m_pick.Number, m_pick.Device);
    return map;
}

void TfmConn::lvPortsPick(QTreeWidgetItem *item)
{
    if (!item || !(item->flags() & Qt::ItemIsEnabled))
        return;
    const int index = item->data(0, Qt::UserRole).toInt();
    // The earlier pick has to go: if it had laid a serial port over this same number, the number
    // would go on opening that port and not the address of the row.
    if (index == NetworkRow) {
        // The number the settings give the address: picking it is typing it.
        m_pick = {};
        m_showing = true;
        eComPort->setText(item->data(0, NumberRole).toString());
        m_showing = false;
        showNumber();
        return;
    }
    if (index < 0 || index >= m_ports.size())
        return;
    // Asked with PortMap, without the earlier pick: the new pick replaces that one, so its device
    // must not weigh in the choice. The number in the field is passed as the wanted one; text that
    // is no number gives 0.
    const TPortChoice choice = ChoosePortNumber(PortMap, eComPort->text().toInt(), m_ports[index]);
    if (choice.Number == 0)
        return;
    m_pick = choice;
    m_showing = true;
    eComPort->setText(QString::number(choice.Number));
    m_showing = false;
    // Needed besides the textChanged handler: setText signals nothing when the number stays the
    // same, as when another device is picked under the same 3, yet the device shown has changed.
    showNumber();
}

void TfmConn::pickNetworkAddress()
{
    TfmNetAddress dialog(this);
    // Looked up with the pick included, so that opening the dialog again starts from the address
    // entered a moment ago.
    const QString current = PortDevice(effectiveMap(), eComPort->text().toInt());
    if (LooksLikeNetworkAddress(current)) {
        try {
            dialog.SetAddress(ParseLinkAddress(current));
        } catch (const TError &) {
            // A malformed entry of the INI: the dialog starts empty.
        }
    }
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString address = dialog.Address().ToString();
    m_pick.Number = ChooseAddressNumber(PortMap, eComPort->text().toInt(), address);
    m_pick.Device = address;
    m_showing = true;
    eComPort->setText(QString::number(m_pick.Number));
    m_showing = false;
    showNumber();
}

// Shows what the number in the field opens: its device beside the field, its
// port selected in the list, and for each listed port the number that opens it.
void TfmConn::showNumber()
{
    const QMap<int, QString> map = effectiveMap();
    bool ok = false;
    const int n = eComPort->text().toInt(&ok);
    // A number is looked up in the map, a typed device stands for itself, and other text gives an
    // empty device, which blanks the label.
    const QString device = ok ? PortDevice(map, n) : TypedDevice();
    QString shown = device;
    QString security;
    if (LooksLikeNetworkAddress(device)) {
        // An address that cannot be parsed is shown as it is written, and the line for the
        // plain-network warning carries the parser's message instead.
        try {
            const TLinkAddress address = ParseLinkAddress(device);
            shown = QStringLiteral("%1 (%2)").arg(address.ToString(), address.KindTitle());
            if (!address.Tls)
                security = PlainNetworkWarning();
        } catch (const TError &e) {
            security = e.Message();
        }
    }
    lblDevice->setText(shown.isEmpty() ? QString() : QStringLiteral("→ ") + shown);
    lblDevice->setToolTip(shown);
    lblSecurity->setText(security);

    m_showing = true;
    QTreeWidgetItem *current = nullptr;
    for (int row = 0; row < lvPorts->topLevelItemCount(); ++row) {
        QTreeWidgetItem *item = lvPorts->topLevelItem(row);
        if (item->data(0, Qt::UserRole).toInt() == NetworkRow) {
            const int number = item->data(0, NumberRole).toInt();
            // The row is selected only if its number still opens its address. If a pick has laid a
            // serial port over number 5, the map and PortMap differ at 5, and the address row for
            // 5 stays unselected.
            if (ok && !current && n == number && map.value(n) == PortMap.value(number))
                current = item;
            continue;
        }
        const TSerialPortInfo &port = m_ports[item->data(0, Qt::UserRole).toInt()];
        // Asked with 0, no wanted number. A result that carries a device would need a new entry in
        // the map, so the column stays blank; a number shows only where the port can be opened by
        // it as things stand.
        const TPortChoice opens = ChoosePortNumber(map, 0, port);
        item->setText(colNumber, opens.Device.isEmpty() && opens.Number > 0 ? QString::number(opens.Number) : QString());
        // The first match wins, and serial ports are listed before the addresses.
        if (ok && !current && PortNumberOpens(map, n, port))
            current = item;
    }
    // With no match the selection is cleared as well. A row left selected would give no selection
    // change when clicked, and so could not be picked by a click.
    if (current) {
        lvPorts->setCurrentItem(current);
    } else {
        lvPorts->clearSelection();
        lvPorts->setCurrentItem(nullptr);
    }
    // Switched off, not restored to what it was: a call made from within a pick's setText returns
    // with the flag already down, so code after setText must not count on it.
    m_showing = false;
}
