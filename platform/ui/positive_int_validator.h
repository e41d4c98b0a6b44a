// Holds a number entry to the whole numbers from 1 to INT_MAX. Unlike
// QIntValidator, it refuses the digit that would pass INT_MAX outright, so the
// entry never shows a number the program cannot read.
#pragma once

#include <QValidator>
#include <climits>

namespace tolvanrix::ui {

class PositiveIntValidator : public QValidator {
  public:
    using QValidator::QValidator;

    State validate(QString &input, int &) const override {
        if (input.isEmpty())
            return Intermediate;
        for (QChar character : input)
            if (!character.isDigit())
                return Invalid;
        bool ok = false;
        qlonglong value = input.toLongLong(&ok);
        if (!ok || value > INT_MAX)
            return Invalid;
        return value == 0 ? Intermediate : Acceptable;
    }
};

} // namespace tolvanrix::ui
