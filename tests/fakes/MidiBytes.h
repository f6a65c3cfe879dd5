#pragma once

#include "midi/MidiOutput.h"

#include <QByteArray>

#include <cstdint>

// "90 3C 64 | 80 3C 00" -> the bytes of the messages, three per message.
inline QByteArray Bytes(const char* messages) {
    QByteArray bytes;
    for (const QByteArray& byte : QByteArray(messages).replace('|', ' ').split(' '))
        if (!byte.isEmpty())
            bytes.append(static_cast<char>(byte.toUInt(nullptr, 16)));
    return bytes;
}

// Sends the messages of Bytes() through the port, one short message per three bytes.
inline void Send(TMidiOutputPort& port, const QByteArray& messages) {
    for (qsizetype i = 0; i + 2 < messages.size(); i += 3) {
        const std::uint8_t message[3] = {static_cast<std::uint8_t>(messages[i]),
                                         static_cast<std::uint8_t>(messages[i + 1]),
                                         static_cast<std::uint8_t>(messages[i + 2])};
        port.SendShortMessage(message);
    }
}
