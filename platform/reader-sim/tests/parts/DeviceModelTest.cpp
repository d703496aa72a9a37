// The device model: its states, the changes it reports for notifying, its replies, its reset.
#include "DeviceModel.h"

#include "SampleCards.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tolvexsim::DeviceModel;
using tolvexsim::StateChange;
using Subject = tolvexsim::StateChange::Subject;

// Each test starts from a freshly built model over a default SecureReader, so no state or key
// carries over from another test.
DeviceModel NewModel()
{
    return DeviceModel(tolvexsim::SecureReader());
}

// Taking the changes empties the model's list, so a second call with nothing done in between gives
// an empty result. Pairs compare with ==, which lets a test check a whole sequence at once.
std::vector<std::pair<Subject, int32_t>> Changes(DeviceModel &model)
{
    std::vector<std::pair<Subject, int32_t>> changes;
    for (const StateChange &change : model.TakeChanges())
        changes.emplace_back(change.subject, change.state);
    return changes;
}

TEST(DeviceModel, ReportsOnlyRealChangesButEverySwipe)
{
    DeviceModel model = NewModel();
    model.Open();
    // Open and this call together account for a single Device entry in the expected list.
    model.SetDeviceState(TOLVEX_DEVICE_CONNECTED);
    model.SwipeStripe(tolvexsim::SampleStripe(1));
    model.SwipeStripe(tolvexsim::SampleStripe(2));
    // The two swipes before this add a READY entry each, though the state is already READY at the
    // second. Setting the same state directly adds none, so the list holds two READY entries and
    // not three.
    model.SetCardDataState(TOLVEX_CARD_DATA_READY);
    model.ClearSwipe();
    model.ToggleConnection();
    const std::vector<std::pair<Subject, int32_t>> expected = {
        {Subject::Device, TOLVEX_DEVICE_CONNECTED},
        {Subject::CardData, TOLVEX_CARD_DATA_READY},
        {Subject::CardData, TOLVEX_CARD_DATA_READY},
        {Subject::CardData, TOLVEX_CARD_DATA_NOT_READY},
        {Subject::Device, TOLVEX_DEVICE_DISCONNECTED}};
    EXPECT_EQ(Changes(model), expected);
    EXPECT_TRUE(Changes(model).empty()) << "taken changes are gone";
    // Toggling the connection reported DISCONNECTED, yet the model still counts as open: being
    // open and being connected are separate states.
    EXPECT_TRUE(model.IsOpen());
    EXPECT_FALSE(model.LastSwipe().has_value());
}

TEST(DeviceModel, RepliesToReaderCommandsWithoutEchoingThemRaw)
{
    DeviceModel model = NewModel();
    EXPECT_EQ(model.CommandReply("VERSION"), "TolvexSim 1.0");
    EXPECT_EQ(model.CommandReply("ver"), "ERROR: unknown command 'ver'");
    // Of the 5001 bytes only the first 40 are quoted, and the dots after the closing quote mark
    // the cut. The control byte at the end falls in the part left out.
    EXPECT_EQ(model.CommandReply(std::string(5000, 'x') + "\x01"),
              "ERROR: unknown command '" + std::string(40, 'x') + "'...");
    EXPECT_EQ(model.CommandReply("a\nb"), "ERROR: unknown command 'a\\nb'");
    // The length is given because the literal holds a zero byte, where a plain C string would end:
    // 3 + 1 + 5 = 9 bytes. The set reply comes back unescaped, and nullopt brings the built-in one
    // back.
    model.SetCommandReply(std::string("raw\0bytes", 9));
    EXPECT_EQ(model.CommandReply("version"), std::string("raw\0bytes", 9));
    model.SetCommandReply(std::nullopt);
    EXPECT_EQ(model.CommandReply("version"), "TolvexSim 1.0");
}

TEST(DeviceModel, ResetReturnsToPowerOnAndToTheLoadedKeys)
{
    DeviceModel model = NewModel();
    const std::string keysAtStart = model.DescribeKeys();
    model.Open();
    model.SwipeStripe(tolvexsim::SampleStripe(1));
    model.SetProductId(5);
    model.SetOverfill(true);
    ASSERT_TRUE(model.Reader().LoadBaseDerivationKey("00112233445566778899AABBCCDDEEFF").accepted);
    // Without a real change of key here, the comparison after the reset would pass even if Reset
    // left the keys alone.
    ASSERT_NE(model.DescribeKeys(), keysAtStart);
    // Empties the list first, so that the last check is about Reset alone: it takes the card data
    // from READY to NOT_READY and still leaves no change to take.
    model.TakeChanges();
    model.Reset();
    EXPECT_FALSE(model.IsOpen());
    EXPECT_EQ(model.Device(), TOLVEX_DEVICE_DISCONNECTED);
    EXPECT_EQ(model.CardData(), TOLVEX_CARD_DATA_NOT_READY);
    EXPECT_FALSE(model.LastSwipe().has_value());
    EXPECT_EQ(model.ProductId(), tolvexsim::kDefaultProductId);
    EXPECT_FALSE(model.Overfills());
    EXPECT_EQ(model.DescribeKeys(), keysAtStart);
    EXPECT_TRUE(model.TakeChanges().empty());
}

} // namespace
