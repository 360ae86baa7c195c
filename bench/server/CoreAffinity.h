#pragma once

#include <vector>

namespace orvel::bench {

// The processor cores a load tool splits between the server it starts and its own load.
class CoreAffinity {
  public:
    // The cores this process may run on, lowest first.
    static std::vector<int> allowed();
    // Keeps the calling process on `cores`; none given leaves it where it is.
    static void pinTo(const std::vector<int>& cores);
};

}  // namespace orvel::bench
