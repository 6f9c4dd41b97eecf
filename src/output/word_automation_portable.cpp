#include "output/word_automation.h"

// Platforms without COM: Word cannot be driven, and the window says so.

namespace tolvaris {

namespace {

class UnavailableWordAutomation final : public WordAutomation {
public:
    [[nodiscard]] bool is_available() const override { return false; }
    [[nodiscard]] std::unique_ptr<WordApplication> _get_word_app() override { return nullptr; }
};

} // namespace

std::unique_ptr<WordAutomation> make_platform_word_automation() {
    return std::make_unique<UnavailableWordAutomation>();
}

} // namespace tolvaris
