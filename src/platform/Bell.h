#pragma once

// The sound the chime and the alarms make.
class Bell {
public:
    Bell() = default;
    virtual ~Bell() = default;
    Bell(const Bell&) = delete;
    Bell& operator=(const Bell&) = delete;

    // The system's short beep.
    virtual void beep() = 0;
};
