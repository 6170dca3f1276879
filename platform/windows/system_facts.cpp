#include "platform/shared/system_ports.h"

namespace tessaly {

const SystemFacts& systemFacts() {
    return kWindowsFacts;
}

}  // namespace tessaly
