// Reads what the display shows as it arrives and checks it against the hex
// text of the stream pattern, byte for byte.
#pragma once

#include <cstdint>
#include <string>

namespace tolvanrix::ui {
class ReceivedView;
}
using tolvanrix::ui::ReceivedView;

class DisplayProbe {
  public:
    explicit DisplayProbe(ReceivedView *view);

    // Checks every line added since the last call. Lines the display dropped
    // before they could be checked count as lost.
    void catchUp();

    std::uint64_t bytesShown() const { return bytesShown_; }
    std::uint64_t differences() const { return differences_; }
    std::uint64_t linesLost() const { return linesLost_; }

  private:
    ReceivedView *view_;
    std::int64_t nextLine_;
    std::uint64_t bytesShown_ = 0;
    std::uint64_t differences_ = 0;
    std::uint64_t linesLost_ = 0;
    std::string expected_;
};
