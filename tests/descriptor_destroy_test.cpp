// The module's class descriptor is an object of its own static storage: destroyed with bit 0
// it hands the host's Free nothing. Checked on a copy of the built module, loaded apart, so
// that the destroyed descriptor serves no other test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "devhost/module_loader.h"
#include "host/class_descriptor.h"
#include "rules/shotrig_api.h"
#include "tests/host_doubles.h"
#include "tests/temp_folder.h"

using ::testing::_;

namespace {

TEST(ModuleDescriptor, DestroyWithBitZeroHandsTheHostsFreeNothing) {
    TempFolder folder;
    const std::filesystem::path copy = folder.path() / (std::string("apart_") + devhost::ModuleFileName());
    std::filesystem::copy_file(std::filesystem::u8path(devhost::DefaultModulePath()), copy);
    devhost::LoadedModule module;
    std::string error;
    ASSERT_TRUE(module.Load(copy.u8string(), &error)) << error;
    MockCore core;
    MockSystem system;
    ClassDescriptor* descriptor = module.entry()(&core, &system);
    ASSERT_NE(descriptor, nullptr);
    ASSERT_STREQ(descriptor->GetName(), kShotrigClassName);
    EXPECT_CALL(core, Free(_)).Times(0);
    descriptor->Destroy(1);
    module.Unload();
}

}  // namespace
