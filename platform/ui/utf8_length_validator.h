// Holds a text entry to a number of UTF-8 bytes rather than of characters, for
// entries whose text the program takes as bytes into a fixed buffer; and keeps
// NUL out of it, since there the text ends at the first NUL.
#pragma once

#include <QValidator>

namespace tolvanrix::ui {

class Utf8LengthValidator : public QValidator {
  public:
    Utf8LengthValidator(int maximumBytes, QObject *parent)
        : QValidator(parent), maximumBytes_(maximumBytes) {}

    State validate(QString &input, int &) const override {
        if (input.contains(QChar(0)))
            return Invalid;
        return input.toUtf8().size() <= maximumBytes_ ? Acceptable : Invalid;
    }

  private:
    int maximumBytes_;
};

} // namespace tolvanrix::ui
