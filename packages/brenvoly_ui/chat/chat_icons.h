#pragma once
// The line icons of the chat components, drawn as paths on a 24-unit grid and tinted at draw
// time, so painted rows (bubbles, list rows) and buttons share one look.
#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QRectF>

namespace brenvoly::ui {

enum class ChatIcon {
    Clock, Check, DoubleCheck, Reply, Play, Pause, Download, File, Pdf, Image, Film, Audio, BrokenImage,
    ImageMissing, Close, Attach, Mic, Send, Bin, StopCircle, Copy, Forward, Undo, Checklist, Pin, PinOutline,
    BellOff, Bell, Archive, Unarchive, Hand, Link, DeleteForever,
    Bolt,  // the vapor sign; drawn, so it keeps its colour where the emoji font would colour it
};

// Draws `icon` into `rect` (square) in `color`.
void paintChatIcon(QPainter& painter, ChatIcon icon, const QRectF& rect, const QColor& color);
// The icon as a QIcon for buttons, in the usual sizes.
QIcon chatIcon(ChatIcon icon, const QColor& color);

}  // namespace brenvoly::ui
