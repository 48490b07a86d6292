; Level 2, The Gravel Yard: a patrolling dog and a floor that gives the player away.
(playlist
  (name quorRel_2)
  (repeat none)
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/narration) (name lvl2_intro) (extension m4a)))
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/narration) (name lvl2_caught) (extension m4a)))
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/prompts) (name prompt_d_lvl1_a) (extension m4a)))
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/prompts) (name prompt_d_lvl2_a) (extension m4a)))
  (sound
    (spatialized true)
    (bundle (path quorrel_sounds/atmos) (name atmos_yard) (extension m4a)))
  (sound
    (spatialized true)
    (bundle (path quorrel_sounds/effects) (name bell_ring) (extension m4a)))
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/effects) (name hitwall_fence) (extension m4a)))
  (playlist (name _common.S3DPlayListModel#0))
  (playlist (name _footsteps_grass.S3DPlayListModel#0))
  (playlist (name _footsteps_gravel.S3DPlayListModel#0))
  (playlist (name _monster_beast.S3DPlayListModel#0))
)
