// Built, never run: the installed headers compile whatever form the
// framework gives its records. Here a framework header seen first made them
// an alias and a typedef of an unnamed struct, which a forward declaration
// of a struct in the installed headers would clash with.
namespace vxappframework {
struct ModuleRecord
{
    int id;
};
using _ModuleInfo = ModuleRecord;
typedef struct
{
    int id;
} ActivityInfo_;
} // namespace vxappframework

#include <exesvc_svc.h>
#include <resume_info.h>
#include <utils/clog>

#include <type_traits>

// The framework's alias still names its record once the headers are in.
static_assert(std::is_same<vxappframework::_ModuleInfo, vxappframework::ModuleRecord>::value);
