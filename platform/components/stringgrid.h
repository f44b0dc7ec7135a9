// Filled in by the component work.
#pragma once
