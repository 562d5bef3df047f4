#pragma once
// Answers the main window's questions through its Ask hook, by name, in the
// order given, and records every question asked. A question that no answer
// was given for, or an answer its box does not offer, fails the test.
#include "MainQuestions.h"
#include "common/MainWindow.h"

#include <QPointer>
#include <QTest>

#include <functional>
#include <map>

class TQuestionAnswers {
public:
    // window: the main window, or a dialog that asks its questions through an
    // Ask of the same kind (the calibration editor).
    template <typename TWindow>
    explicit TQuestionAnswers(TWindow *window)
    {
        window->Ask = [this](const TQuestion &question) { return answer(question); };
        QPointer<TWindow> asking = window;
        m_restore = [asking] {
            if (asking)
                asking->Ask = ShowQuestionBox;
        };
    }
    ~TQuestionAnswers() { m_restore(); }
    TQuestionAnswers(const TQuestionAnswers &) = delete;
    TQuestionAnswers &operator=(const TQuestionAnswers &) = delete;

    // The next question of this name gets this answer (one answer per question asked).
    void give(TQuestionId id, TAnswer answer) { m_answers[id].append(answer); }

    struct TAsked {
        TQuestionId Id;
        QString Text;
    };
    QList<TAsked> asked;

    QList<TQuestionId> ids() const
    {
        QList<TQuestionId> result;
        for (const TAsked &a : asked)
            result << a.Id;
        return result;
    }
    QStringList texts(TQuestionId id) const
    {
        QStringList result;
        for (const TAsked &a : asked) {
            if (a.Id == id)
                result << a.Text;
        }
        return result;
    }

private:
    TAnswer answer(const TQuestion &question)
    {
        asked.append({question.Id, question.Text});
        QList<TAnswer> &queue = m_answers[question.Id];
        if (queue.isEmpty()) {
            QTest::qFail(qPrintable(QStringLiteral("unexpected question %1: %2")
                                        .arg(QuestionName(question.Id), question.Text)),
                         __FILE__, __LINE__);
            return question.Escape;
        }
        const TAnswer given = queue.takeFirst();
        if (!question.Buttons.contains(given)) {
            QTest::qFail(qPrintable(QStringLiteral("question %1 offers no such answer").arg(QuestionName(question.Id))),
                         __FILE__, __LINE__);
            return question.Escape;
        }
        return given;
    }

    std::function<void()> m_restore;
    std::map<TQuestionId, QList<TAnswer>> m_answers;
};
