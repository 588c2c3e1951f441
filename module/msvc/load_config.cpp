// The DLL's load configuration, which the static part of Microsoft's runtime would supply: on
// x86 it points Windows at the table of the module's exception handlers (SafeSEH), which the
// linker builds from the objects' handler lists. Without it `lld-link /safeseh` marks the image
// as having no handlers at all, and Windows would then run none of them.
#include <cstddef>
#include <cstdint>

extern "C" {
// Made by the linker: the handlers' addresses, and their count as the address of a symbol.
extern const void* const __safe_se_handler_table[];
extern const char __safe_se_handler_count;
}

// IMAGE_LOAD_CONFIG_DIRECTORY32 up to the control-flow guard fields, which stay zero.
struct LoadConfigDirectory32 {
    uint32_t size;
    uint32_t timeDateStamp;
    uint16_t majorVersion;
    uint16_t minorVersion;
    uint32_t globalFlagsClear;
    uint32_t globalFlagsSet;
    uint32_t criticalSectionDefaultTimeout;
    uint32_t deCommitFreeBlockThreshold;
    uint32_t deCommitTotalFreeThreshold;
    uint32_t lockPrefixTable;
    uint32_t maximumAllocationSize;
    uint32_t virtualMemoryThreshold;
    uint32_t processHeapFlags;
    uint32_t processAffinityMask;
    uint16_t csdVersion;
    uint16_t dependentLoadFlags;
    uint32_t editList;
    uint32_t securityCookie;
    const void* seHandlerTable;
    const void* seHandlerCount;
    uint32_t guardCfCheckFunctionPointer;
    uint32_t guardCfDispatchFunctionPointer;
    uint32_t guardCfFunctionTable;
    uint32_t guardCfFunctionCount;
    uint32_t guardFlags;
};

static_assert(sizeof(void*) == 4, "the 32-bit load configuration");
static_assert(offsetof(LoadConfigDirectory32, seHandlerTable) == 64, "SEHandlerTable at 0x40");
static_assert(offsetof(LoadConfigDirectory32, seHandlerCount) == 68, "SEHandlerCount at 0x44");
static_assert(sizeof(LoadConfigDirectory32) == 92, "the Windows 8.1 layout");

// Every field zero but the size and the handler table.
constexpr LoadConfigDirectory32 SafeHandlerConfiguration() {
    LoadConfigDirectory32 config{};
    config.size = sizeof(LoadConfigDirectory32);
    config.seHandlerTable = __safe_se_handler_table;
    config.seHandlerCount = &__safe_se_handler_count;
    return config;
}

// The name the linker looks for. Windows reads it when it maps the image, before any code of
// the module runs: it must be built by the linker's relocations, never by an initializer.
extern "C" [[clang::require_constant_initialization]] const LoadConfigDirectory32 _load_config_used =
    SafeHandlerConfiguration();
