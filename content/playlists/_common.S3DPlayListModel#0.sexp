; Sounds every level shares: the wall, beacon and door sounds, the trip hint.
(playlist
  (name _common)
  (repeat none)
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/effects) (name hitwall) (extension m4a)))
  (sound
    (spatialized true)
    (bundle (path quorrel_sounds/effects) (name beacon_intro) (extension m4a)))
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/effects) (name collect_chime) (extension m4a)))
  (sound
    (spatialized true)
    (bundle (path quorrel_sounds/effects) (name door_intro) (extension m4a)))
  (sound
    (spatialized true)
    (bundle (path quorrel_sounds/effects) (name door_hum) (extension m4a)))
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/effects) (name door_open) (extension m4a)))
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/prompts) (name prompt_trip_hint) (extension m4a)))
)
