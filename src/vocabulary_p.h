// The sequencer's own log lines, each described once: its number, level and
// function, and the fixed texts and kinds of items it is made of. The
// library writes every line through this table (src/exesvc_svc.cpp), and the
// tools that read lines back (the run model, the device log reader, --check)
// parse them through it, so that a changed text is one edit here and a line
// that drifts from its entry fails to compile or fails the suite.
//
// A line is its operands in order, as streamed into one logline::Line
// (framework/include/utils/clog): each operand is written followed by a
// blank, and the line's last blank is dropped. A fixed text is written as it
// stands; an item as clog writes its kind. Every line begins with the tag
// and, by its frame, with "line: N" (critical lines) or "--------- METHOD N"
// (the service supervision's). The tracer's lines, "[Debug] NAME [--IN--]"
// and "[--OUT--]", are written by AutoPrint with a name from here.
//
// Only the table and constant accessors: nothing here runs in the library.
#pragma once

#include <QtGlobal>

#include <cstddef>
#include <initializer_list>

namespace vocabulary {

inline constexpr char kTag[] = "[exeSVC]";

// The names the tracer lines carry, as AutoPrint takes them (literals).
inline constexpr char kPrepareRun[] = "prepare4ActivityResume";
inline constexpr char kParseRun[] = "parseDependences";
inline constexpr char kResumeRun[] = "resumeStageRun";
inline constexpr char kHighPriorityRun[] = "highPriorityStageRun";
inline constexpr char kStartServicesRun[] = "startDependService";

// What an operand writes: a fixed text, or an item of a kind.
enum class Item : unsigned char {
    Text, // the operand's own text, as it stands
    String, // a QString: "TEXT", nothing escaped
    StringList, // a QStringList: ("a", "b")
    ModuleMap, // a QMap of module infos: QMap(("a", true)("b", false))
    Int, // a number: -12
    Bool, // true or false
    Pointer, // a thread id: 0x7f42cdfff6c0
    Time, // a QTime: QTime("17:30:18.932")
};

enum class Frame : unsigned char {
    Plain, // [exeSVC] OPERANDS
    Critical, // [exeSVC] line: N OPERANDS
    Traced, // [exeSVC] --------- METHOD N OPERANDS
    TracedCritical, // [exeSVC] line: N --------- METHOD N OPERANDS
    TracerIn, // [exeSVC] [Debug] METHOD [--IN--]
    TracerOut, // [exeSVC] [Debug] METHOD [--OUT--]
};

struct Operand
{
    Item item = Item::Text;
    const char* text = nullptr; // Item::Text only
};

constexpr Operand text(const char* fixed)
{
    return { Item::Text, fixed };
}
inline constexpr Operand kString { Item::String, nullptr };
inline constexpr Operand kStringList { Item::StringList, nullptr };
inline constexpr Operand kModuleMap { Item::ModuleMap, nullptr };
inline constexpr Operand kInt { Item::Int, nullptr };
inline constexpr Operand kBool { Item::Bool, nullptr };
inline constexpr Operand kPointer { Item::Pointer, nullptr };
inline constexpr Operand kTime { Item::Time, nullptr };

// Every line, in the table's order. Names say what the line tells.
enum class Id : unsigned char {
    SvcControlDestroyed,
    ExeStageWaitsForThread,
    SuspendRequested,
    SuspendWithoutHibernation,
    ResumeRequested,
    ResumeWithoutHibernation,
    ClearResumeFile,
    HighPriorityNamed,
    HighPriorityUnknown, // 931
    ExeSvcControlDestroyed,
    AppReadyFailed, // 110
    AppReadySucceeded,
    DirectEntry, // 479
    DirectPropertyFailed, // 482
    DirectGaveUp, // 498
    DirectReady, // 535
    NormalEntry, // 543
    NormalPropertyFailed, // 548
    NormalGaveUp, // 560
    NormalReady, // 604
    StartupDonePropertyFailed, // 606
    ServiceIsRunning, // 714
    HighPriorityNone, // 344
    HighPriorityNoModuleManager, // 350
    HighPriorityNoActivityManager, // 356
    HighPriorityPropertyFailed, // 361
    ResumeNotInResumeMode, // 430
    ResumeNoModuleManager, // 436
    ResumeNoActivityManager, // 442
    ResumePropertyFailed, // 449
    ModuleServicesStart, // 321
    ModuleServicesNoServiceManager, // 901
    ModuleServiceStart, // 328
    HibernateEntry, // 612
    HibernateRefused, // 614
    HibernateFailed, // 631
    HibernateNoActivityManager, // 911
    HibernateResumeRefused, // 638
    HibernateResumeFailed, // 656
    HibernateResumeDone, // 654
    ResumeActivity, // 240
    ActivityEmpty, // 226
    CheckNoModuleManager, // 160
    CheckNoActivityManager, // 166
    ActivityListEmpty, // 177
    DependModules, // 198
    ModuleListEmpty, // 202
    DependencyFailed, // 210
    DependencyOk, // 208
    Final, // 215
    SizesDiffer, // 218
    VisitModule, // 251
    ModuleMissing, // 309
    ModuleInserted, // 274
    ModuleDependencies, // 284
    ParseSucceeded, // 301
    ParseFailed, // 299
    OrderAfterDependency, // 304
    StateChanged, // 79
    StopWhileRecovering, // 387
    StopNoModuleManager, // 921
    StopNoServiceManager, // 921
    DisableModule, // 395
    RestartService, // 404
    NoRestart, // 407
    StartNoModuleManager, // 922
    EnableModule, // 416
    PrepareIn,
    PrepareOut,
    ParseIn,
    ParseOut,
    ResumeRunIn,
    ResumeRunOut,
    HighPriorityRunIn,
    HighPriorityRunOut,
    StartServicesIn,
    StartServicesOut,
    Count
};

constexpr int kMaxOperands = 8;

struct Line
{
    Id id = Id::Count;
    // The number the line is known by on devices; 0: the statement's own
    // source line, which may change from one build to the next.
    int number = 0;
    QtMsgType level = QtDebugMsg;
    Frame frame = Frame::Plain;
    const char* function = nullptr; // the writing function, "Class::method"
    const char* method = nullptr; // what a traced or tracer frame names
    // Where HIBERNATION_ENABLE decides which of two lines a build writes:
    // 1 written with it, -1 without it, 0 always.
    int hibernation = 0;
    int count = 0;
    Operand operands[kMaxOperands] {};

    constexpr bool critical() const
    {
        return level == QtCriticalMsg || level == QtFatalMsg;
    }
};

constexpr Line line(Id id, int number, QtMsgType level, Frame frame, const char* function,
    const char* method, std::initializer_list<Operand> operands, int hibernation = 0)
{
    Line l;
    l.id = id;
    l.number = number;
    l.level = level;
    l.frame = frame;
    l.function = function;
    l.method = method;
    l.hibernation = hibernation;
    for (const Operand& o : operands)
        l.operands[l.count++] = o;
    return l;
}

constexpr Line debug(Id id, int number, const char* function, std::initializer_list<Operand> o,
    int hibernation = 0)
{
    return line(id, number, QtDebugMsg, Frame::Plain, function, nullptr, o, hibernation);
}
constexpr Line critical(Id id, int number, const char* function, std::initializer_list<Operand> o)
{
    return line(id, number, QtCriticalMsg, Frame::Critical, function, nullptr, o);
}
// The supervision's lines name their method in their frame.
constexpr Line traced(Id id, int number, const char* function, std::initializer_list<Operand> o,
    bool isCritical = false)
{
    constexpr std::size_t kClass = sizeof("ExeSvcControl::") - 1;
    return line(id, number, isCritical ? QtCriticalMsg : QtDebugMsg,
        isCritical ? Frame::TracedCritical : Frame::Traced, function, function + kClass, o);
}
constexpr Line tracer(Id id, const char* method, bool in)
{
    return line(id, 0, QtDebugMsg, in ? Frame::TracerIn : Frame::TracerOut,
        in ? "AutoPrint::AutoPrint" : "AutoPrint::~AutoPrint", method, {});
}

inline constexpr char kHighPriorityVariable[] = "SDK_HIGH_PRIORITY_ACTIVITY";
inline constexpr char kNoModuleManager[] = "get modulemanager failed\n";
inline constexpr char kNoActivityManager[] = "get activitymanager failed\n";
inline constexpr char kEntryText[] = "exeSvcControl thread ";

// clang-format off
inline constexpr Line kLines[] = {
    debug(Id::SvcControlDestroyed, 0, "SvcControl::~SvcControl", { text("~SvcControl") }),
    debug(Id::ExeStageWaitsForThread, 0, "SvcControl::exeStage",
        { text("exeStage"), kInt, text("waits for the stopping worker thread") }),
    debug(Id::SuspendRequested, 0, "SvcControl::suspend", { text("suspend") }, 1),
    debug(Id::SuspendWithoutHibernation, 0, "SvcControl::suspend",
        { text("suspend"), text("HIBERNATION_ENABLE not set") }, -1),
    debug(Id::ResumeRequested, 0, "SvcControl::resume", { text("resume"), text("tid:"), kInt }),
    debug(Id::ResumeWithoutHibernation, 0, "SvcControl::resume",
        { text("resume"), text("HIBERNATION_ENABLE not set") }, -1),
    debug(Id::ClearResumeFile, 0, "ExeSvcControl::ExeSvcControl",
        { text("ExeSvcControl"), text("clear resume file"), kBool }),
    debug(Id::HighPriorityNamed, 0, "ExeSvcControl::resolveHighPriorityActivity",
        { text(kHighPriorityVariable), text("names"), kString }),
    critical(Id::HighPriorityUnknown, 931, "ExeSvcControl::resolveHighPriorityActivity",
        { text(kHighPriorityVariable), text("names no known activity:"), kString }),
    debug(Id::ExeSvcControlDestroyed, 0, "ExeSvcControl::~ExeSvcControl",
        { text("~ExeSvcControl") }),
    critical(Id::AppReadyFailed, 110, "ExeSvcControl::appReady",
        { text("PFC_AppReady2CtrlReverse() failed.Plz check."), kInt }),
    debug(Id::AppReadySucceeded, 0, "ExeSvcControl::appReady",
        { text("PFC_AppReady2CtrlReverse() success.") }),
    debug(Id::DirectEntry, 479, "ExeSvcControl::directStageRun",
        { text(kEntryText), text("directStageRun"), kPointer, kTime }),
    critical(Id::DirectPropertyFailed, 482, "ExeSvcControl::directStageRun",
        { text("property_set(PROPKEY_SDK_STEP1_START, \"1\")") }),
    debug(Id::DirectGaveUp, 498, "ExeSvcControl::directStageRun",
        { text("Direct Stage is still waiting for server running.plz check.") }),
    debug(Id::DirectReady, 535, "ExeSvcControl::directStageRun",
        { text("emit direct stage ready "), kTime }),
    debug(Id::NormalEntry, 543, "ExeSvcControl::normalStageRun",
        { text(kEntryText), text("normalStageRun"), kPointer, kTime }),
    critical(Id::NormalPropertyFailed, 548, "ExeSvcControl::normalStageRun",
        { text("property_set(\"ro.sdklate.start\", \"1\")") }),
    debug(Id::NormalGaveUp, 560, "ExeSvcControl::normalStageRun",
        { text("Normal Stage is still waiting for server running.plz check.") }),
    debug(Id::NormalReady, 604, "ExeSvcControl::normalStageRun",
        { text("emit normal stage ready"), kTime }),
    critical(Id::StartupDonePropertyFailed, 606, "ExeSvcControl::normalStageRun",
        { text("property_set(PROPKEY_SDK_SYSTEM_STARTUP_DONE, \"1\")") }),
    debug(Id::ServiceIsRunning, 714, "ExeSvcControl::_checkServiceState",
        { kString, text("is running") }),
    critical(Id::HighPriorityNone, 344, "ExeSvcControl::highPriorityStageRun",
        { text("no high priority activity.\n") }),
    critical(Id::HighPriorityNoModuleManager, 350, "ExeSvcControl::highPriorityStageRun",
        { text(kNoModuleManager) }),
    critical(Id::HighPriorityNoActivityManager, 356, "ExeSvcControl::highPriorityStageRun",
        { text(kNoActivityManager) }),
    critical(Id::HighPriorityPropertyFailed, 361, "ExeSvcControl::highPriorityStageRun",
        { text("property_set(PROPKEY_SDK_STEP0_START, \"1\")") }),
    critical(Id::ResumeNotInResumeMode, 430, "ExeSvcControl::resumeStageRun",
        { text("not in resume mode\n") }),
    critical(Id::ResumeNoModuleManager, 436, "ExeSvcControl::resumeStageRun",
        { text(kNoModuleManager) }),
    critical(Id::ResumeNoActivityManager, 442, "ExeSvcControl::resumeStageRun",
        { text(kNoActivityManager) }),
    critical(Id::ResumePropertyFailed, 449, "ExeSvcControl::resumeStageRun",
        { text("property_set(PROPKEY_SDK_STEP1_START, \"1\")") }),
    debug(Id::ModuleServicesStart, 321, "ExeSvcControl::startDependService",
        { text("start "), kString, text("depend services") }),
    critical(Id::ModuleServicesNoServiceManager, 901, "ExeSvcControl::startDependService",
        { text("get servicemanager failed, depend services not started for"), kString }),
    debug(Id::ModuleServiceStart, 328, "ExeSvcControl::startDependService",
        { text("start depend services "), kString }),
    debug(Id::HibernateEntry, 612, "ExeSvcControl::hibernateStageRun",
        { text(kEntryText), text("hibernateStageRun"), kPointer, kTime }),
    critical(Id::HibernateRefused, 614, "ExeSvcControl::hibernateStageRun",
        { text("hibernateStageRun"), text("614"),
          text(" hibernate is in resume stage, do not support suspend.") }),
    critical(Id::HibernateFailed, 631, "ExeSvcControl::hibernateStageRun",
        { text("hibernateStageRun"), text("631"),
          text(" hibernate stage Failed!!! Please find the reason and fix it!!!!") }),
    critical(Id::HibernateNoActivityManager, 911, "ExeSvcControl::hibernateStageRun",
        { text(kNoActivityManager) }),
    critical(Id::HibernateResumeRefused, 638, "ExeSvcControl::hibernateResumeStageRun",
        { text("hibernateResumeStageRun"), text("638"),
          text(" hibernate is in resume stage, duplicate resume!") }),
    critical(Id::HibernateResumeFailed, 656, "ExeSvcControl::hibernateResumeStageRun",
        { text("hibernateResumeStageRun"), text("656"),
          text(" hibernate resume stage Failed!!! Please find the reason and fix it!!!!") }),
    debug(Id::HibernateResumeDone, 654, "ExeSvcControl::hibernateResumeStageRun",
        { text("exeSvcControl "), text("hibernateResumeStageRun"), text("Done!"), kPointer,
          kTime }),
    debug(Id::ResumeActivity, 240, "ExeSvcControl::prepare4ActivityResume",
        { text("resume "), kString }),
    debug(Id::ActivityEmpty, 226, "ExeSvcControl::checkActivityInfo",
        { text("checkActivityInfo"), text("activity is empty"), text("-1") }),
    critical(Id::CheckNoModuleManager, 160, "ExeSvcControl::checkActivityInfo",
        { text(kNoModuleManager) }),
    critical(Id::CheckNoActivityManager, 166, "ExeSvcControl::checkActivityInfo",
        { text(kNoActivityManager) }),
    critical(Id::ActivityListEmpty, 177, "ExeSvcControl::checkActivityInfo",
        { text("Read Activity list Failed.") }),
    debug(Id::DependModules, 198, "ExeSvcControl::checkActivityInfo",
        { text("depend module "), kStringList }),
    critical(Id::ModuleListEmpty, 202, "ExeSvcControl::checkActivityInfo",
        { text("Read module list failed.") }),
    critical(Id::DependencyFailed, 210, "ExeSvcControl::checkActivityInfo",
        { text("prepare for "), kString, text("failed") }),
    debug(Id::DependencyOk, 208, "ExeSvcControl::checkActivityInfo",
        { text("prepare for "), kString, text("ok") }),
    debug(Id::Final, 215, "ExeSvcControl::checkActivityInfo",
        { text("final: "), kModuleMap, kStringList }),
    critical(Id::SizesDiffer, 218, "ExeSvcControl::checkActivityInfo",
        { text("moduleinfo's size != modules's size") }),
    debug(Id::VisitModule, 251, "ExeSvcControl::parseDependences", { text("module"), kString }),
    critical(Id::ModuleMissing, 309, "ExeSvcControl::parseDependences",
        { text("find"), kString, text("failed.") }),
    debug(Id::ModuleInserted, 274, "ExeSvcControl::parseDependences",
        { text("insert to dModuleInfos"), kString }),
    debug(Id::ModuleDependencies, 284, "ExeSvcControl::parseDependences",
        { text("dependModules"), kStringList }),
    debug(Id::ParseSucceeded, 301, "ExeSvcControl::parseDependences",
        { text("parse "), kString, text("success") }),
    critical(Id::ParseFailed, 299, "ExeSvcControl::parseDependences",
        { text("parse "), kString, text("failed") }),
    debug(Id::OrderAfterDependency, 304, "ExeSvcControl::parseDependences",
        { text("parseDependences"), kInt, kInt, kStringList }),
    traced(Id::StateChanged, 79, "ExeSvcControl::onServiceStateChanged",
        { text("resumeSvc:"), kString, text("cursvc:"), kString, kString, text("thread "),
          kPointer }),
    traced(Id::StopWhileRecovering, 387, "ExeSvcControl::onServiceStop", { text("another svc recovering") }),
    traced(Id::StopNoModuleManager, 921, "ExeSvcControl::onServiceStop",
        { text("get modulemanager failed, svc not recovered"), kString }, true),
    traced(Id::StopNoServiceManager, 921, "ExeSvcControl::onServiceStop",
        { text("get servicemanager failed, svc not recovered"), kString }, true),
    traced(Id::DisableModule, 395, "ExeSvcControl::onServiceStop", { text("disable module "), kString }),
    traced(Id::RestartService, 404, "ExeSvcControl::onServiceStop", { text("start svc "), kString }),
    traced(Id::NoRestart, 407, "ExeSvcControl::onServiceStop", { text("needn't start svc "), kString }),
    traced(Id::StartNoModuleManager, 922, "ExeSvcControl::onServiceStart",
        { text("get modulemanager failed, modules stay disabled for"), kString }, true),
    traced(Id::EnableModule, 416, "ExeSvcControl::onServiceStart", { text("enable module "), kString }),
    tracer(Id::PrepareIn, kPrepareRun, true),
    tracer(Id::PrepareOut, kPrepareRun, false),
    tracer(Id::ParseIn, kParseRun, true),
    tracer(Id::ParseOut, kParseRun, false),
    tracer(Id::ResumeRunIn, kResumeRun, true),
    tracer(Id::ResumeRunOut, kResumeRun, false),
    tracer(Id::HighPriorityRunIn, kHighPriorityRun, true),
    tracer(Id::HighPriorityRunOut, kHighPriorityRun, false),
    tracer(Id::StartServicesIn, kStartServicesRun, true),
    tracer(Id::StartServicesOut, kStartServicesRun, false),
};
// clang-format on

constexpr int kCount = static_cast<int>(Id::Count);
static_assert(sizeof(kLines) / sizeof(kLines[0]) == std::size_t(kCount), "one entry per line");

constexpr bool inIdOrder()
{
    for (int i = 0; i < kCount; ++i) {
        if (static_cast<int>(kLines[i].id) != i)
            return false;
    }
    return true;
}
static_assert(inIdOrder(), "the table is indexed by Id");

constexpr const Line& entry(Id id)
{
    return kLines[static_cast<int>(id)];
}

// A line whose shape can be cut by a logger and still read as whole would
// be a silent wrong answer: only a trailing number or thread id can (a bool,
// a string, a list, a map and a time end with a character a cut takes off).
// Lines that end with a number are short, whatever their items hold: far
// below the shortest cut a logger makes (syslog's 1024 bytes). The one line
// that ends with a thread id, the state change (79), tells its service and
// state before it; the id itself is not read.
constexpr bool cutsShowOrAreShort()
{
    for (const Line& l : kLines) {
        if (l.count == 0)
            continue;
        const Item last = l.operands[l.count - 1].item;
        if (last == Item::Pointer && l.id != Id::StateChanged)
            return false; // a thread id a cut could shorten: see above
        if (last != Item::Int)
            continue;
        std::size_t length = 64; // the tag, the frame and the number
        for (int i = 0; i < l.count; ++i) {
            if (l.operands[i].item == Item::Text) {
                for (const char* c = l.operands[i].text; *c; ++c)
                    ++length;
            } else if (l.operands[i].item == Item::Int) {
                length += 21;
            } else {
                return false; // an item of unbounded length before the number
            }
        }
        if (length >= 1024)
            return false;
    }
    return true;
}
static_assert(cutsShowOrAreShort(), "a cut of a line could read as a whole line");

} // namespace vocabulary
