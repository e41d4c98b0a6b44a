// The lines sent from one entry in this run, recalled with Up and Down as a
// shell recalls commands: the newest last, no line twice in a row, nothing
// kept after the run. What the entry held before the first Up comes back
// after the last Down.
#pragma once

#include <QString>
#include <deque>

namespace tolvanrix::ui {

class EntryHistory {
  public:
    explicit EntryHistory(int capacity) : capacity_(capacity > 0 ? capacity : 1) {}

    void record(const QString &line) {
        if (!line.isEmpty() && (lines_.empty() || lines_.back() != line)) {
            lines_.push_back(line);
            if (static_cast<int>(lines_.size()) > capacity_)
                lines_.pop_front();
        }
        position_ = lines_.size();
    }

    // Replace `text` with the next older or newer line; false when there is none.
    bool older(QString &text) {
        if (position_ == 0)
            return false;
        std::size_t next = position_ - 1;
        if (position_ == lines_.size()) {
            draft_ = text;
            // The entry keeps what was sent: its first Up goes past that line.
            if (lines_[next] == text && next > 0)
                --next;
        }
        position_ = next;
        text = lines_[position_];
        return true;
    }

    bool newer(QString &text) {
        if (position_ >= lines_.size())
            return false;
        ++position_;
        text = position_ == lines_.size() ? draft_ : lines_[position_];
        return true;
    }

    int size() const { return static_cast<int>(lines_.size()); }
    const QString &line(int index) const { return lines_[static_cast<std::size_t>(index)]; }

  private:
    int capacity_;
    std::deque<QString> lines_;
    std::size_t position_ = 0;
    QString draft_;
};

} // namespace tolvanrix::ui
