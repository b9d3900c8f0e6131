#pragma once

// The word-by-word breakdown: word cards with their kanji chips and actions,
// and the workers behind the slow ones.
#include "lookup/breakdown_workers.h"
#include "lookup/card_services.h"
#include "lookup/drill.h"
#include "lookup/kanji_chip.h"
#include "lookup/word_card.h"
