#pragma once

#include <QString>

#include <atomic>

// A counting semaphore shared by every process of this user that opens the
// same name, as named system semaphores are elsewhere: at most `count`
// holders at once, however many copies of the program run. A slot is a lock
// on one of `count` files in the user's runtime folder, so the kernel gives
// back the slots of a process that ends or crashes, and no process can remove
// or reset the count while others use it. Each holder (each thread) opens an
// object of its own.
class NamedSemaphore
{
public:
    NamedSemaphore(const QString &name, int count);
    ~NamedSemaphore();
    Q_DISABLE_COPY(NamedSemaphore)

    // Waits without a time limit for a free slot. False when cancel is set
    // first, or when the slot files cannot be opened (errorString says why).
    bool acquire(const std::atomic_bool *cancel = nullptr);
    // Gives the slot back; the destructor does so too.
    void release();
    bool isHeld() const { return m_held >= 0; }
    QString errorString() const { return m_error; }

private:
    QString m_name;
    int m_count;
    int m_held = -1; // the descriptor whose lock is the slot
    QString m_error;
};
