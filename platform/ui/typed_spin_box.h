// A spin box that shows any whole number typed into it, as typed, and keeps
// it as its value; only its arrows and the wheel stay within its range. The
// panel's input rules, not the box, refuse a number out of range, so the
// operator sees the number that will be refused instead of another one.
#pragma once

#include <QSpinBox>
#include <climits>

namespace tolvanrix::ui {

class TypedSpinBox : public QSpinBox {
  public:
    using QSpinBox::QSpinBox;

    // From now on typed numbers from 0 to INT_MAX stand; steps keep to the
    // range the box has now.
    void keepTypedNumbers() {
        stepMinimum_ = minimum();
        stepMaximum_ = maximum();
        keepsTyped_ = true;
        // As wide as the numbers of its range need, not INT_MAX; a longer
        // number typed scrolls within.
        setFixedWidth(sizeHint().width());
        setRange(0, INT_MAX);
    }

  protected:
    QValidator::State validate(QString &input, int &position) const override {
        if (!keepsTyped_)
            return QSpinBox::validate(input, position);
        if (input.isEmpty())
            return QValidator::Intermediate;
        for (QChar character : input)
            if (!character.isDigit())
                return QValidator::Invalid;
        bool ok = false;
        return input.toLongLong(&ok) <= INT_MAX && ok ? QValidator::Acceptable
                                                      : QValidator::Invalid;
    }

    // Steps go from the number on screen, an edit under way included.
    void stepBy(int steps) override {
        if (!keepsTyped_)
            return QSpinBox::stepBy(steps);
        const qint64 next = shownValue() + steps;
        setValue(static_cast<int>(std::clamp<qint64>(next, stepMinimum_, stepMaximum_)));
        selectAll();
    }

    StepEnabled stepEnabled() const override {
        if (!keepsTyped_)
            return QSpinBox::stepEnabled();
        StepEnabled enabled = StepNone;
        if (shownValue() > stepMinimum_)
            enabled |= StepDownEnabled;
        if (shownValue() < stepMaximum_)
            enabled |= StepUpEnabled;
        return enabled;
    }

  private:
    qint64 shownValue() const {
        bool ok = false;
        const qint64 shown = cleanText().toLongLong(&ok);
        return ok ? shown : value();
    }

    bool keepsTyped_ = false;
    int stepMinimum_ = 0;
    int stepMaximum_ = INT_MAX;
};

} // namespace tolvanrix::ui
