; Level 5, The Last Gate: tin strips with their own lines, a sensor, and the end of the game.
(playlist
  (name quorRel_5)
  (repeat none)
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/narration) (name lvl5_intro) (extension m4a)))
  (sound
    (spatialized true)
    (bundle (path quorrel_sounds/narration) (name LVL5b) (extension m4a)))
  (sound
    (spatialized true)
    (bundle (path quorrel_sounds/narration) (name LVL5c) (extension m4a)))
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/narration) (name lvl5_caught) (extension m4a)))
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/narration) (name lvl5_outro) (extension m4a)))
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/prompts) (name prompt_d_lvl5_a) (extension m4a)))
  (sound
    (spatialized true)
    (bundle (path quorrel_sounds/atmos) (name atmos_gate) (extension m4a)))
  (sound
    (spatialized true)
    (bundle (path quorrel_sounds/effects) (name bell_ring) (extension m4a)))
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/effects) (name gate_slam) (extension m4a)))
  (sound
    (spatialized true)
    (bundle (path quorrel_sounds/effects) (name stone_clatter) (extension m4a)))
  (playlist (name _common.S3DPlayListModel#0))
  (playlist (name _footsteps_stone.S3DPlayListModel#0))
  (playlist (name _footsteps_metal.S3DPlayListModel#0))
  (playlist (name _monster_quorrel.S3DPlayListModel#0))
)
