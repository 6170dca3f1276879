#pragma once

namespace tessaly {

// Keeps two programs from recording the same channel into the same folder at
// once (the second one's start would clear the first one's parts). Held from
// a program's first leg until its recording has nothing pending; a program
// that ends or is killed loses it.
class RecordingLock {
public:
    virtual ~RecordingLock() = default;
    // True when this program holds the lock now (also when it held it already);
    // false while another program holds it.
    [[nodiscard]] virtual bool acquire() = 0;
    virtual void release() = 0;
};

}  // namespace tessaly
