// The development service's card import: `POST /api/characters/{id}/persona/import`
// for each catalogue character, taking {name, data} with the card's bytes in
// base64 and answering a draft as the profile page reads it: {name, custom,
// truncated}, the card's file name, the custom persona part and the fields
// it shortened (none here). The draft is fixed per kind of card
// (a PNG picture card, which must hold a text chunk, or a JSON card, which
// must be an object), with the card's own text in its notes, so a test can
// tell which card the service read; anything else is refused with 422
// "unknown_card", a body of the wrong shape with 422 "invalid_request". A
// draft is only an answer: nothing is kept until the page saves the persona
// (dev_service_onboarding.h). Any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "dev_service.h"

namespace tulv::testing {

// The draft the service makes of a card's bytes; none when they are no card.
std::optional<nlohmann::json> dev_persona_draft(std::string_view card);

void add_persona_endpoints(DevService& service);

}  // namespace tulv::testing
