#pragma once

namespace orvel {

// The desktop's own settings pages that the setup sends the user to.
class SystemSettings {
  public:
    enum class Page {
        accessibility,  // where assistive technologies are switched on
        sound,          // where the input device is chosen
    };

    virtual ~SystemSettings() = default;
    // Opens the page in the desktop's settings tool; false when this desktop has no such page
    // (or its tool is not installed), so the caller shows its own guide instead. Main thread.
    virtual bool open(Page page) = 0;
};

}  // namespace orvel
