// Text <-> number conversions and clock readings, free of Qt.
#pragma once
