// Generated devices: module graphs of a given shape and size, as the
// framework's module and activity lists hold them.
#pragma once

#include <appframework/moduleinfo.h>

#include <QByteArray>
#include <QList>
#include <QString>

namespace bench {

enum class Shape {
    Chain, // each module depends on the next one
    FanOut, // one module depends on all the others
    Layered, // six layers, about three dependencies into the next layer
    Random, // three random dependencies each: cycles, missing names, duplicates
};

const char* shapeName(Shape shape);
bool shapeFromName(const char* name, Shape* shape); // false when unknown

struct Device
{
    QList<vxappframework::_ModuleInfo> modules;
    QList<vxappframework::ActivityInfo_> activities;
    QString activity; // the one to resume
    QStringList services; // every service that a module names
};

// `modules` distinct module names; the same shape and size always give the
// same device.
const Device& device(Shape shape, int modules);

// Loads the device's lists into the stand-in framework.
void install(const Device& device);

// The device as the desk host reads it: every service runs from the start.
QByteArray hostDescription(const Device& device);

} // namespace bench
