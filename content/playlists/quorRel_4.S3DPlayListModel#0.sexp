; Level 4, The Kennel: a key that wakes a hound, and a run for the door.
(playlist
  (name quorRel_4)
  (repeat none)
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/narration) (name lvl4_intro) (extension m4a)))
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/narration) (name lvl4_caught) (extension m4a)))
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/prompts) (name prompt_d_lvl4_a) (extension m4a)))
  (sound
    (spatialized true)
    (bundle (path quorrel_sounds/atmos) (name atmos_kennel) (extension m4a)))
  (sound
    (spatialized true)
    (bundle (path quorrel_sounds/effects) (name key_jingle) (extension m4a)))
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/effects) (name key_take) (extension m4a)))
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/effects) (name straw_rustle) (extension m4a)))
  (playlist (name _common.S3DPlayListModel#0))
  (playlist (name _footsteps_stone.S3DPlayListModel#0))
  (playlist (name _footsteps_grass.S3DPlayListModel#0))
  (playlist (name _monster_hound.S3DPlayListModel#0))
)
