/*
 * Turns a question's id into a message box and the user's click back into an answer. MakeQuestion
 * joins a finished text, such as QuestionText gives, with the icon, buttons and key answers that
 * kindOf holds for the id. QuestionBox builds the box from that and marks each button with its
 * answer as a dynamic property, which AnswerOf reads back after the box has run. ShowQuestionBox
 * does these last steps in order: build, run, read.
 */
#include "MainQuestions.h"

#include "ErrorBox.h"
#include "StandardButtons.h"
#include "TextFit.h"

#include <QPushButton>

namespace {

// Each button carries the answer it gives.
constexpr char answerProperty[] = "tarnAnswer";

struct TKind {
    QMessageBox::Icon icon;
    QList<TAnswer> buttons;
    // Both must be among the buttons: QuestionBox finds the default and escape buttons by
    // comparing answers while it adds them.
    TAnswer enter, escape;
};

TKind kindOf(TQuestionId id)
{
    switch (id) {
    case TQuestionId::UnsavedEdits:
        // Enter and Escape both cancel, so a key pressed by reflex neither saves nor drops the
        // edits.
        return {QMessageBox::Warning, {TAnswer::SaveToFile, TAnswer::Discard, TAnswer::Cancel}, TAnswer::Cancel,
                TAnswer::Cancel};
    case TQuestionId::TableReadFailed:
        // "Да" opens a table of zeros that can replace the controller's at the next write, so both
        // keys answer "Нет".
        return {QMessageBox::Warning, {TAnswer::Yes, TAnswer::No}, TAnswer::No, TAnswer::No};
    case TQuestionId::CloseDuringTransfer:
    case TQuestionId::ChangePortDuringTransfer:
        // Abandoning a transfer takes a deliberate "Да".
        return {QMessageBox::Question, {TAnswer::Yes, TAnswer::No}, TAnswer::No, TAnswer::No};
    case TQuestionId::BlankWrite:
        // Blanking a running station takes a deliberate "Да".
        return {QMessageBox::Warning, {TAnswer::Yes, TAnswer::Cancel}, TAnswer::Cancel, TAnswer::Cancel};
    case TQuestionId::TransferStopped:
    case TQuestionId::WaitForExchange:
        return {QMessageBox::Information, {TAnswer::Ok}, TAnswer::Ok, TAnswer::Ok};
    // The only kind whose two keys differ: Enter writes again, Escape leaves things as they are.
    case TQuestionId::WriteStoppedPartly:
        // The half-written table stays until the user chooses what to put there.
        return {QMessageBox::Warning, {TAnswer::WriteAgain, TAnswer::PutBack, TAnswer::Cancel}, TAnswer::WriteAgain,
                TAnswer::Cancel};
    case TQuestionId::ExtendTable:
        return {QMessageBox::Question, {TAnswer::Yes, TAnswer::No}, TAnswer::No, TAnswer::No};
    case TQuestionId::DiscardTable:
        // Back to the editor unless the user throws the table away on purpose.
        return {QMessageBox::Warning, {TAnswer::Discard, TAnswer::Cancel}, TAnswer::Cancel, TAnswer::Cancel};
    case TQuestionId::TableImportNotice:
    case TQuestionId::ShortConfig:
    case TQuestionId::ShortTable:
    case TQuestionId::TablesLeftOut:
        // These only inform, so they share the single-button box below. With no default label, a
        // compiler that checks enum switches can point out an id without a case.
        break;
    }
    return {QMessageBox::Warning, {TAnswer::Ok}, TAnswer::Ok, TAnswer::Ok};
}

// The box owns the button made here. Ok, Yes and No are Qt's standard buttons; the others bring
// their own text, role and object name.
QAbstractButton *addButton(QMessageBox &box, TAnswer answer)
{
    const auto custom = [&box](const QString &text, QMessageBox::ButtonRole role, const char *name) {
        QPushButton *button = box.addButton(text, role);
        button->setObjectName(QLatin1String(name));
        return button;
    };
    switch (answer) {
    case TAnswer::Ok: return box.addButton(QMessageBox::Ok);
    case TAnswer::Yes: return box.addButton(QMessageBox::Yes);
    case TAnswer::No: return box.addButton(QMessageBox::No);
    case TAnswer::SaveToFile:
        return custom(QStringLiteral("Сохранить в файл..."), QMessageBox::AcceptRole, "btnSaveEdits");
    // The text and object name go with the answer, not the question, so DiscardTable's button has
    // them as well.
    case TAnswer::Discard: return custom(QStringLiteral("Не сохранять"), QMessageBox::DestructiveRole, "btnDiscardEdits");
    case TAnswer::Cancel: return custom(QStringLiteral("Отмена"), QMessageBox::RejectRole, "btnCancel");
    case TAnswer::WriteAgain:
        return custom(QStringLiteral("Записать снова"), QMessageBox::AcceptRole, "btnWriteAgain");
    case TAnswer::PutBack:
        return custom(QStringLiteral("Вернуть прежнюю таблицу"), QMessageBox::DestructiveRole, "btnPutBack");
    }
    // QuestionBox dereferences the result, so an answer that a kind offers needs its case above.
    return nullptr;
}

} // namespace

// Gives the stem of the box's object name: UnsavedEdits makes "UnsavedEditsBox". Code that finds a
// box by name depends on these strings.
QString QuestionName(TQuestionId id)
{
    switch (id) {
    case TQuestionId::UnsavedEdits: return QStringLiteral("UnsavedEdits");
    case TQuestionId::ShortConfig: return QStringLiteral("ShortConfig");
    case TQuestionId::ShortTable: return QStringLiteral("ShortTable");
    case TQuestionId::TablesLeftOut: return QStringLiteral("TablesLeftOut");
    case TQuestionId::TableReadFailed: return QStringLiteral("TableReadFailed");
    case TQuestionId::WaitForExchange: return QStringLiteral("WaitForExchange");
    case TQuestionId::CloseDuringTransfer: return QStringLiteral("CloseDuringTransfer");
    case TQuestionId::ChangePortDuringTransfer: return QStringLiteral("ChangePortDuringTransfer");
    case TQuestionId::BlankWrite: return QStringLiteral("BlankWrite");
    case TQuestionId::TransferStopped: return QStringLiteral("TransferStopped");
    case TQuestionId::WriteStoppedPartly: return QStringLiteral("WriteStoppedPartly");
    case TQuestionId::ExtendTable: return QStringLiteral("ExtendTable");
    case TQuestionId::DiscardTable: return QStringLiteral("DiscardTable");
    case TQuestionId::TableImportNotice: return QStringLiteral("TableImportNotice");
    }
    return {};
}

// Fills at most two places: a missing first argument becomes empty, and those after the second are
// ignored. With "%1\n%2" and the arguments "50%2" and "x" the result is "50%2\nx"; two chained arg
// calls would give "50x\nx".
QString QuestionText(TQuestionId id, const QStringList &args)
{
    // An id that sets no text of its own shows the caller's first argument as the whole message.
    QString text = QStringLiteral("%1");
    switch (id) {
    case TQuestionId::UnsavedEdits:
        text = QStringLiteral("Изменения конфигурации не записаны в контроллер и не сохранены в файл.\n%1");
        break;
    case TQuestionId::ShortConfig:
        text = QStringLiteral("%1\n\nПроверьте эти страницы перед записью: запись в контроллер заменит его данные "
                              "тем, что на страницах.");
        break;
    case TQuestionId::ShortTable:
        text = QStringLiteral("%1\n\nПроверьте таблицу перед записью: изменённая таблица заменит таблицу "
                              "контроллера.");
        break;
    case TQuestionId::TablesLeftOut:
        // Needs both arguments: with one alone, the mark %2 would stay in the message.
        text = QStringLiteral("Файл сохранён без градуировочных таблиц резервуаров %1: их не удалось считать из "
                              "контроллера.\n%2");
        break;
    case TQuestionId::TableReadFailed:
        text = QStringLiteral("%1\n\nОткрыть таблицу с нулями? Изменённая таблица заменит таблицу контроллера при "
                              "следующей записи.");
        break;
    case TQuestionId::WaitForExchange:
        // Returns at once, as there is no place to fill and the arguments play no part.
        return QStringLiteral("Дождитесь окончания обмена с контроллером.");
    case TQuestionId::ChangePortDuringTransfer:
        return QStringLiteral("Идёт обмен с контроллером. Сменить порт и прервать обмен?\n\nПрерванная запись "
                              "оставит в контроллере частично записанный файл: после смены порта повторите запись.");
    case TQuestionId::BlankWrite:
        return QStringLiteral("Страницы пусты: чтение из контроллера не удалось. Записать пустую конфигурацию в "
                              "контроллер?\n\nЗапись выключит в контроллере все виды топлива, резервуары и ТРК.");
    case TQuestionId::WriteStoppedPartly:
        // The second argument is a feminine noun in the accusative, such as "таблицу", to agree
        // with "которая была".
        text = QStringLiteral("%1\n\nЗаписать снова или вернуть в контроллер %2, которая была в нём до записи (из "
                              "резервной копии)?");
        break;
    case TQuestionId::CloseDuringTransfer:
    case TQuestionId::TransferStopped:
    case TQuestionId::ExtendTable:
    case TQuestionId::DiscardTable:
    case TQuestionId::TableImportNotice:
        break;
    }
    // One pass: a % in what fills the text stays as it is.
    return args.size() > 1 ? text.arg(args[0], args[1]) : text.arg(args.value(0));
}

// The text is taken as it stands, with no places filled here.
TQuestion MakeQuestion(TQuestionId id, const QString &text, QWidget *parent)
{
    const TKind kind = kindOf(id);
    TQuestion question;
    question.Id = id;
    question.Text = text;
    question.Icon = kind.icon;
    question.Buttons = kind.buttons;
    question.Default = kind.enter;
    question.Escape = kind.escape;
    question.Parent = parent;
    return question;
}

// The caller owns the box even when it has a parent, and must release it before the parent is
// destroyed, since a Qt parent deletes its children.
std::unique_ptr<QMessageBox> QuestionBox(const TQuestion &question)
{
    auto box = std::make_unique<QMessageBox>(question.Icon, ApplicationTitle(), question.Text, QMessageBox::NoButton,
                                             question.Parent);
    box->setObjectName(QuestionName(question.Id) + QStringLiteral("Box"));
    FitTitle(box.get());
    for (TAnswer answer : question.Buttons) {
        QAbstractButton *button = addButton(*box, answer);
        // Kept as an int, which AnswerOf casts back.
        button->setProperty(answerProperty, int(answer));
        // One button may be both default and escape, so the two tests are independent.
        if (answer == question.Default)
            box->setDefaultButton(qobject_cast<QPushButton *>(button));
        // Closing the box by its title bar also counts as this button.
        if (answer == question.Escape)
            box->setEscapeButton(button);
    }
    // Comes after the loop, when the buttons exist.
    RussianButtonTexts(box.get());
    return box;
}

// With no clicked button, or one without the property, the answer is Escape's. The test is for
// validity, not for a nonzero value, because an answer may be stored as 0.
TAnswer AnswerOf(const TQuestion &question, const QMessageBox &box)
{
    const QAbstractButton *clicked = box.clickedButton();
    const QVariant answer = clicked ? clicked->property(answerProperty) : QVariant();
    return answer.isValid() ? TAnswer(answer.toInt()) : question.Escape;
}

TAnswer ShowQuestionBox(const TQuestion &question)
{
    const std::unique_ptr<QMessageBox> box = QuestionBox(question);
    // The return value is ignored: for custom buttons it doesn't identify the answer. The box
    // stays alive until AnswerOf has read the clicked button.
    box->exec();
    return AnswerOf(question, *box);
}
