#pragma once
#include <QList>
#include <QStringList>
#include <QMessageBox>
#include <QString>

#include <memory>

class QWidget;

// The main window's questions, each by name: what it asks about decides its
// buttons, the answer that Enter gives and the one that Escape or closing the
// box gives.
enum class TQuestionId {
    UnsavedEdits,     // edits neither written nor saved would be replaced or lost
    ShortConfig,      // the controller sent "config" short
    ShortTable,       // the controller sent a tank's table short
    TablesLeftOut,    // a save went without the tables it could not read
    TableReadFailed,  // a tank's table could not be read: open it with zeros?
    WaitForExchange,  // the table button while the controller is busy
    CloseDuringTransfer,
    ChangePortDuringTransfer,
    BlankWrite,       // the pages hold no configuration (a failed or stopped read): write them anyway?
    TransferStopped,  // "Стоп" ended a transfer: what it left
    WriteStoppedPartly, // "Стоп" left a tank's table partly written: write again, or put the old one back?
    ExtendTable,      // the calibration editor: the imported points end below the table's top: extend?
    DiscardTable,     // the calibration editor: an imported or computed table not saved would be thrown away
    TableImportNotice, // the calibration editor: what an import left out of the table
};

enum class TAnswer { Ok, Yes, No, SaveToFile, Discard, Cancel, WriteAgain, PutBack };

struct TQuestion {
    TQuestionId Id;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QList<TAnswer> Buttons;     // in the order shown
    TAnswer Default = TAnswer::Ok;  // Enter
    TAnswer Escape = TAnswer::Ok;   // Escape, or the box closed
    QWidget *Parent = nullptr;      // the window the box is modal over
};

// The words of the main window's question of that name, made with what the
// asker knows: args fill %1 and %2 in order (a consequence, what was sent
// short, the failure). The calibration editor's questions and those whose
// words the asker makes whole (TransferStopped, CloseDuringTransfer) are %1.
QString QuestionText(TQuestionId id, const QStringList &args = {});
// The question of that name with its icon, buttons and answers.
TQuestion MakeQuestion(TQuestionId id, const QString &text, QWidget *parent);
// Its name, as tests and the box's object name ("<name>Box") use it.
QString QuestionName(TQuestionId id);

// The real box for a question, not yet shown; AnswerOf reads what the user chose.
std::unique_ptr<QMessageBox> QuestionBox(const TQuestion &question);
TAnswer AnswerOf(const TQuestion &question, const QMessageBox &box);
// Shows the real box and waits for the user's answer: the window's default way to ask.
TAnswer ShowQuestionBox(const TQuestion &question);
